#pragma once
// One run at a time on an installation: runs that change it (update, Firebird, IBExpert,
// migration) hold the lock file "atualizador.trava" in the updater's own folder for as long
// as they work. Listings take no lock.
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "platform/Instance.h"
#include "update/Relatores.h"

class TTravaInstalacao {
 public:
  // The installation of the updater in `pPastaPrograma`, at once; nothing when another run
  // holds it. When the lock file cannot be made (a folder the user may not write), the run
  // goes on without it: Motivo() then tells why.
  static std::unique_ptr<TTravaInstalacao> Tentar(const std::string& pPastaPrograma);
  // The same, waiting for the other run: one log line says so, then it tries again until
  // the other run ends. Throws when `pLimite` passes first, or ECancelled when `pCancelado`.
  // A lock that cannot be made is one log line too.
  static std::unique_ptr<TTravaInstalacao> Aguardar(const std::string& pPastaPrograma, ILog& pLog,
                                                    std::chrono::milliseconds pLimite,
                                                    const std::function<bool()>& pCancelado);
  static std::string Caminho(const std::string& pPastaPrograma);
  // The failure text when another run holds the installation.
  static std::string TextoEmUso(const std::string& pPastaPrograma);
  // Empty when the lock is held; otherwise why it could not be made.
  const std::string& Motivo() const { return FMotivo; }

 private:
  TTravaInstalacao(std::unique_ptr<platform::FileLock> pTrava, std::string pMotivo)
      : FTrava(std::move(pTrava)), FMotivo(std::move(pMotivo)) {}
  std::unique_ptr<platform::FileLock> FTrava;
  std::string FMotivo;
};

// How long a run without a window waits for another by default.
constexpr std::chrono::seconds kEsperaInstalacao{600};
