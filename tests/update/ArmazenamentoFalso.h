#pragma once
// An in-process bucket listing for the catalogue's rules: no store is asked.
#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "update/Armazenamento.h"

// Listings from a fixed key list, or the failure of a refused listing.
class TArmazenamentoFalso : public IArmazenamento {
 public:
  std::vector<std::string> chaves;
  std::string recusa;  // non-empty: every listing fails with it
  // Set: every listing fails with it instead, typed as the store raises it.
  std::function<void()> falha;

  std::vector<std::string> FolderList() override {
    Recusar();
    std::vector<std::string> pastas;
    for (const std::string& chave : chaves) {
      const size_t barra = chave.find('/');
      if (barra == std::string::npos || barra == 0) continue;
      const std::string pasta = chave.substr(0, barra);
      if (std::find(pastas.begin(), pastas.end(), pasta) == pastas.end()) pastas.push_back(pasta);
    }
    return pastas;
  }
  std::vector<std::string> FileList(const std::string& pDiretorio) override {
    Recusar();
    std::vector<std::string> resultado;
    for (const std::string& chave : chaves) {
      if (pDiretorio.empty() || chave.find(pDiretorio + "/") != std::string::npos) {
        resultado.push_back(chave);
      }
    }
    return resultado;
  }

 private:
  void Recusar() const {
    if (falha) falha();
    if (!recusa.empty()) throw std::runtime_error(recusa);
  }
};
