#pragma once
// Every file and folder below a folder with its bytes: two trees compare equal when nothing
// was moved, removed or changed. Folders show as "<pasta>".
#include <filesystem>
#include <map>
#include <string>

#include "TempFolder.h"

inline std::map<std::string, std::string> Arvore(const std::string& pRaiz,
                                                 const std::string& pIgnorada = "") {
  std::map<std::string, std::string> arvore;
  if (!std::filesystem::exists(CaminhoDeTeste(pRaiz))) return arvore;
  for (auto item = std::filesystem::recursive_directory_iterator(CaminhoDeTeste(pRaiz));
       item != std::filesystem::recursive_directory_iterator(); ++item) {
    const std::string relativo =
        TextoDeCaminho(std::filesystem::relative(item->path(), CaminhoDeTeste(pRaiz)));
    // The lock tells that a run is there, not what the installation holds.
    if (item->path().filename() == "atualizador.trava") continue;
    if (!pIgnorada.empty() && item->path().filename() == pIgnorada) {
      item.disable_recursion_pending();
      continue;
    }
    arvore[relativo] = item->is_directory() ? "<pasta>" : ReadFile(TextoDeCaminho(item->path()));
  }
  return arvore;
}
