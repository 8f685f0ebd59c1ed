#include "update/Arquivos.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "transfer/PartialFile.h"

void GravarArquivoInteiro(const std::string& pCaminho, const std::string& pConteudo) {
  try {
    TPartialFile arquivo(pCaminho);
    arquivo.Write(pConteudo.data(), pConteudo.size());
    arquivo.Commit();
  } catch (const std::exception& erro) {
    throw std::runtime_error("Nao foi possivel gravar " + pCaminho + ": " + erro.what());
  }
}

void CopiarArquivoInteiro(const std::string& pOrigem, const std::string& pDestino) {
  try {
    std::ifstream origem(std::filesystem::path(std::u8string(pOrigem.begin(), pOrigem.end())),
                         std::ios::binary);
    if (!origem) throw std::runtime_error(std::strerror(errno));
    TPartialFile destino(pDestino);
    std::vector<char> bloco(1 << 16);
    while (origem.read(bloco.data(), static_cast<std::streamsize>(bloco.size())) ||
           origem.gcount() > 0) {
      destino.Write(bloco.data(), static_cast<size_t>(origem.gcount()));
    }
    if (origem.bad()) throw std::runtime_error("erro de leitura em " + pOrigem);
    destino.Commit();
  } catch (const std::exception& erro) {
    throw std::runtime_error("Nao foi possivel copiar " + pOrigem + " para " + pDestino + ": " +
                             erro.what());
  }
}
