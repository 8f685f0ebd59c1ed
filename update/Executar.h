#pragma once
// The outside program runner.
#include <string>

#include "platform/Platform.h"
#include "update/Relatores.h"

// The shell verb for a program that needs the administrator's rights or not: the elevation
// prompt's only when this process lacks them, so one consent covers the whole batch; an
// elevated process (or one that needs nothing) opens with the default action.
std::string VerboParaAbrir(bool pPrecisaAdministrador, bool pProcessoElevado);

struct TExecucao {
  bool minimizado = false;
  platform::Environment ambiente;  // only for this program: never inherited from ours
  bool administrador = false;      // asks for the administrator's rights when lacking them
  std::string pastaTrabalho;       // empty: the updater's own working folder
};

// Logs "Executando: " + `pComando`, opens it (a batch file) and waits for it while the
// caller's pump keeps it alive. The exit status, or why it could not be started.
platform::OpenOutcome ExecutarAguardar(TRelatores& pRelatores, const std::string& pComando,
                                       const TExecucao& pExecucao = {});
