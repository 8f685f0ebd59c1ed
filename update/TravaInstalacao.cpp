/*
 * Reserves an installation for one run through a lock file in the program folder. Tentar makes a
 * single attempt, and Aguardar repeats it until it succeeds, the limit passes or the operator
 * cancels. The run that gets the lock writes a description of itself there, which TextoEmUso reads
 * back in a run that was refused.
 */
#include "update/TravaInstalacao.h"

#include <stdexcept>
#include <thread>

#include "base/Erro.h"
#include "http/Http.h"
#include "platform/Clock.h"
#include "platform/Platform.h"

namespace {

// With "/" as separator, "/opt/x" and "/opt/x/" both give "/opt/x/", so either spelling leads to
// the same lock file.
std::string ComSeparador(const std::string& pPasta) {
  // Windows reads "/" as a separator too.
  if (!pPasta.empty() && (pPasta.back() == platform::kSeparator || pPasta.back() == '/')) {
    return pPasta;
  }
  return pPasta + platform::kSeparator;
}

// What a run that finds the lock taken reads of its holder.
std::string DescricaoDoDono() {
  return "processo " + std::to_string(platform::ProcessId()) + " de " + platform::UserName() +
         " em " + platform::ComputerName() + ", desde " +
         platform::clock::FormatLocal("%d/%m/%Y %H:%M:%S");
}

// Only printable text of a sane length: the file is anybody's to write.
std::string DonoLegivel(const std::string& pTexto) {
  std::string limpo;
  for (const char c : pTexto.substr(0, 200)) {
    // The cast keeps the bytes of accented UTF-8 letters (0x80 and up), which a signed char would
    // make negative and drop as control characters.
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) limpo += c;
  }
  return limpo;
}

}  // namespace

std::string TTravaInstalacao::Caminho(const std::string& pPastaPrograma) {
  return ComSeparador(pPastaPrograma) + "atualizador.trava";
}

std::string TTravaInstalacao::TextoEmUso(const std::string& pPastaPrograma) {
  const std::string dono = DonoLegivel(platform::FileLock::ReadOwner(Caminho(pPastaPrograma)));
  return "Outra execução do atualizador está usando a instalação em " + pPastaPrograma +
         (dono.empty() ? "" : " (" + dono + ")") + "; tente de novo quando ela terminar.";
}

std::unique_ptr<TTravaInstalacao> TTravaInstalacao::Tentar(const std::string& pPastaPrograma) {
  std::unique_ptr<platform::FileLock> trava;
  try {
    trava = platform::FileLock::TryAcquire(Caminho(pPastaPrograma));
  } catch (const std::exception& e) {
    throw EOperacao(std::nullopt,
                    "Não foi possível reservar a instalação em " + pPastaPrograma +
                        " para esta execução: " + e.what() + ". Nada foi alterado.",
                    Caminho(pPastaPrograma));
  }
  // Null means another run holds the lock; a lock file that cannot be used has already left as an
  // exception.
  if (!trava) return nullptr;
  // Written only once the lock is held, so a refused run never replaces the holder's description.
  trava->WriteOwner(DescricaoDoDono());
  return std::unique_ptr<TTravaInstalacao>(
      new TTravaInstalacao(std::move(trava), ComSeparador(pPastaPrograma)));
}

std::unique_ptr<TTravaInstalacao> TTravaInstalacao::Aguardar(
    const std::string& pPastaPrograma, ILog& pLog, std::chrono::milliseconds pLimite,
    const std::function<bool()>& pCancelado) {
  // Tried before the limit is looked at: a limit of zero still gets one attempt, and nothing is
  // logged when there is no wait.
  if (auto trava = Tentar(pPastaPrograma)) return trava;
  if (pLimite.count() <= 0) {
    throw EOperacao(TCodigoErro::InstalacaoOcupada, TextoEmUso(pPastaPrograma),
                    Caminho(pPastaPrograma));
  }
  pLog.AdicionarLog("AGUARDANDO O FIM DE OUTRA EXECUÇÃO DO ATUALIZADOR NESTA INSTALAÇÃO: " +
                    pPastaPrograma);
  // A steady clock, so setting the system time neither shortens nor stretches the wait.
  const auto limite = std::chrono::steady_clock::now() + pLimite;
  for (;;) {
    if (pCancelado && pCancelado()) throw http::ECancelled();
    if (std::chrono::steady_clock::now() >= limite) {
      // Whole seconds, rounded down: a limit of 1500 ms is shown as 1 s.
      throw EOperacao(TCodigoErro::InstalacaoOcupada,
                      TextoEmUso(pPastaPrograma) + " (esperado " +
                          std::to_string(pLimite.count() / 1000) + " s)",
                      Caminho(pPastaPrograma));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // An exception from Tentar ends the wait at once; only a held lock is retried.
    if (auto trava = Tentar(pPastaPrograma)) {
      pLog.AdicionarLog("A OUTRA EXECUÇÃO TERMINOU; SEGUINDO");
      return trava;
    }
  }
}
