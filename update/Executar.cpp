#include "update/Executar.h"

std::optional<int> ExecutarAguardar(TRelatores& pRelatores, const std::string& pComando,
                                    bool pMinimizado, const platform::Environment& pAmbiente) {
  pRelatores.log.AdicionarLog("Executando: " + pComando);
  return platform::OpenAndWait(pComando, pMinimizado, pAmbiente, pRelatores.manterVivo);
}
