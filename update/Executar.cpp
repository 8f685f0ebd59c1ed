#include "update/Executar.h"

std::optional<int> ExecutarAguardar(TRelatores& pRelatores, const std::string& pComando,
                                    bool pMinimizado, const platform::Environment& pAmbiente) {
  pRelatores.PararSeCancelado();
  pRelatores.log.AdicionarLog("Executando: " + pComando);
  const std::optional<int> status =
      platform::OpenAndWait(pComando, pMinimizado, pAmbiente, pRelatores.manterVivo);
  pRelatores.Detalhe(
      "PROGRAMA EXTERNO: " + pComando +
      (status ? " TERMINOU COM STATUS " + std::to_string(*status) : " NAO PODE SER INICIADO"));
  return status;
}
