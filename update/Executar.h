#pragma once
// The outside program runner.
#include <optional>
#include <string>

#include "platform/Platform.h"
#include "update/Relatores.h"

// Logs "Executando: " + `pComando`, opens it (a batch file) and waits for it while the
// caller's pump keeps it alive. The exit status, or nothing when it could not be started.
std::optional<int> ExecutarAguardar(TRelatores& pRelatores, const std::string& pComando,
                                    bool pMinimizado, const platform::Environment& pAmbiente = {});
