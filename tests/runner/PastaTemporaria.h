#pragma once
// A fresh folder under the system's temporary folder, removed with everything in it.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

class TPastaTemporaria {
 public:
  TPastaTemporaria() {
    std::string modelo = (std::filesystem::temp_directory_path() / "runner-XXXXXX").string();
    FCaminho = mkdtemp(modelo.data());
  }
  ~TPastaTemporaria() { std::filesystem::remove_all(FCaminho); }
  TPastaTemporaria(const TPastaTemporaria&) = delete;
  TPastaTemporaria& operator=(const TPastaTemporaria&) = delete;

  const std::string& Caminho() const { return FCaminho; }
  std::string operator/(const std::string& pNome) const { return FCaminho + "/" + pNome; }

 private:
  std::string FCaminho;
};

inline void Gravar(const std::string& pCaminho, const std::string& pConteudo) {
  std::filesystem::create_directories(std::filesystem::path(pCaminho).parent_path());
  std::ofstream(pCaminho, std::ios::binary) << pConteudo;
}

inline void GravarExecutavel(const std::string& pCaminho, const std::string& pConteudo) {
  Gravar(pCaminho, pConteudo);
  std::filesystem::permissions(pCaminho, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add);
}

inline std::string Ler(const std::string& pCaminho) {
  std::ifstream entrada(pCaminho, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(entrada), std::istreambuf_iterator<char>());
}
