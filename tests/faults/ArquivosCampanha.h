#pragma once
// The program files of the whole-version fault runs: twenty names, and an old and a new
// content for each.
#include <cstdio>
#include <random>
#include <string>

namespace campanha {

constexpr int kArquivos = 20;

inline std::string Nome(int pIndice) {
  char nome[32];
  std::snprintf(nome, sizeof nome, "Arq%02d.exe", pIndice);
  return nome;
}

// Contents differ from their first byte to their last, so a cut or a mix shows.
inline std::string Conteudo(const std::string& pVersao, int pIndice) {
  std::mt19937 gerador(static_cast<unsigned>(pIndice * 2 + (pVersao == "novo")));
  std::string bytes = pVersao + " " + Nome(pIndice) + "\n";
  bytes.resize(65536 + 1000 * pIndice);
  for (size_t i = pVersao.size() + 11; i < bytes.size(); ++i) {
    bytes[i] = static_cast<char>(gerador());
  }
  return bytes;
}

}  // namespace campanha
