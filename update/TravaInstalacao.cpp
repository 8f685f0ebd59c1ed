#include "update/TravaInstalacao.h"

#include <stdexcept>
#include <thread>

#include "http/Http.h"
#include "platform/Platform.h"

namespace {

std::string ComSeparador(const std::string& pPasta) {
  if (!pPasta.empty() && pPasta.back() == platform::kSeparator) return pPasta;
  return pPasta + platform::kSeparator;
}

}  // namespace

std::string TTravaInstalacao::Caminho(const std::string& pPastaPrograma) {
  return ComSeparador(pPastaPrograma) + "atualizador.trava";
}

std::string TTravaInstalacao::TextoEmUso(const std::string& pPastaPrograma) {
  return "Outra execucao do atualizador esta usando a instalacao em " + pPastaPrograma +
         "; tente de novo quando ela terminar.";
}

std::unique_ptr<TTravaInstalacao> TTravaInstalacao::Tentar(const std::string& pPastaPrograma) {
  std::unique_ptr<platform::FileLock> trava;
  try {
    trava = platform::FileLock::TryAcquire(Caminho(pPastaPrograma));
  } catch (const std::exception& e) {
    return std::unique_ptr<TTravaInstalacao>(new TTravaInstalacao(nullptr, e.what()));
  }
  if (!trava) return nullptr;
  return std::unique_ptr<TTravaInstalacao>(new TTravaInstalacao(std::move(trava), ""));
}

std::unique_ptr<TTravaInstalacao> TTravaInstalacao::Aguardar(
    const std::string& pPastaPrograma, ILog& pLog, std::chrono::milliseconds pLimite,
    const std::function<bool()>& pCancelado) {
  if (auto trava = Tentar(pPastaPrograma)) {
    if (!trava->Motivo().empty()) {
      pLog.AdicionarLog("SEGUINDO SEM RESERVAR A INSTALACAO: " + trava->Motivo());
    }
    return trava;
  }
  pLog.AdicionarLog("AGUARDANDO O FIM DE OUTRA EXECUCAO DO ATUALIZADOR NESTA INSTALACAO: " +
                    pPastaPrograma);
  const auto limite = std::chrono::steady_clock::now() + pLimite;
  for (;;) {
    if (pCancelado && pCancelado()) throw http::ECancelled();
    if (std::chrono::steady_clock::now() >= limite) {
      throw std::runtime_error(TextoEmUso(pPastaPrograma) + " (esperado " +
                               std::to_string(pLimite.count() / 1000) + " s)");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    if (auto trava = Tentar(pPastaPrograma)) {
      pLog.AdicionarLog("A OUTRA EXECUCAO TERMINOU; SEGUINDO");
      return trava;
    }
  }
}
