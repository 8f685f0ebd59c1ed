#pragma once
// One run at a time on an installation: the runs that change it (update, undo, Firebird,
// IBExpert, migration) hold the lock file "atualizador.trava" in the updater's own folder for
// as long as they work, and the operations that change it take the held lock as a parameter,
// so none can run without it. Listings take no lock.
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "platform/Instance.h"
#include "update/Relatores.h"

class TTravaInstalacao {
 public:
  // The installation of the updater in `pPastaPrograma`, at once; nothing when another run
  // holds it. Throws, saying why, when the lock file cannot be opened or is not a plain file
  // of its own: then nothing may change.
  static std::unique_ptr<TTravaInstalacao> Tentar(const std::string& pPastaPrograma);
  // The same, waiting for the other run: one log line says so, then it tries again until
  // the other run ends. Throws when `pLimite` passes first, or ECancelled when `pCancelado`.
  static std::unique_ptr<TTravaInstalacao> Aguardar(const std::string& pPastaPrograma, ILog& pLog,
                                                    std::chrono::milliseconds pLimite,
                                                    const std::function<bool()>& pCancelado);
  static std::string Caminho(const std::string& pPastaPrograma);
  // The failure text when another run holds the installation, naming it where it said who
  // it is.
  static std::string TextoEmUso(const std::string& pPastaPrograma);
  // The program folder it reserves, with its trailing separator.
  const std::string& PastaPrograma() const { return FPastaPrograma; }

 private:
  TTravaInstalacao(std::unique_ptr<platform::FileLock> pTrava, std::string pPastaPrograma)
      : FTrava(std::move(pTrava)), FPastaPrograma(std::move(pPastaPrograma)) {}
  std::unique_ptr<platform::FileLock> FTrava;
  std::string FPastaPrograma;
};

// How long a run without a window waits for another by default.
constexpr std::chrono::seconds kEsperaInstalacao{600};
