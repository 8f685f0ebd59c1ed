/*
 * Runs an outside program to its end: it honours a pending cancel, picks the shell verb, opens the
 * program and waits, then puts the outcome in the support log and returns it.
 */
#include "update/Executar.h"

std::string VerboParaAbrir(bool pPrecisaAdministrador, bool pProcessoElevado) {
  return pPrecisaAdministrador && !pProcessoElevado ? platform::kVerbRunAs : "";
}

platform::OpenOutcome ExecutarAguardar(TRelatores& pRelatores, const std::string& pComando,
                                       const TExecucao& pExecucao) {
  pRelatores.PararSeCancelado();
  pRelatores.log.AdicionarLog("Executando: " + pComando);
  platform::OpenOptions opcoes{pExecucao.minimizado, pExecucao.ambiente,
                               VerboParaAbrir(pExecucao.administrador, platform::IsElevated()),
                               pExecucao.pastaTrabalho};
  if (!opcoes.verb.empty()) pRelatores.Detalhe("PEDIDA PERMISSÃO DE ADMINISTRADOR: " + pComando);
  // A program that could not be started does not raise here: the outcome comes back with an empty
  // status and a reason, for the caller to judge.
  const platform::OpenOutcome resultado =
      platform::OpenAndWait(pComando, opcoes, pRelatores.manterVivo);
  pRelatores.Detalhe("PROGRAMA EXTERNO: " + pComando +
                     (resultado.status ? " TERMINOU COM STATUS " + std::to_string(*resultado.status)
                                       : " NÃO PODE SER INICIADO: " + resultado.Reason()));
  return resultado;
}
