#include "release/Arquivos.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/Platform.h"
#include "release/ErrosRelease.h"

namespace release {

std::filesystem::path CaminhoDeUtf8(const std::string& caminho) {
  return std::filesystem::path(std::u8string(caminho.begin(), caminho.end()));
}

std::string Utf8DeCaminho(const std::filesystem::path& caminho) {
  std::u8string texto = caminho.u8string();
  return std::string(texto.begin(), texto.end());
}

std::string LerArquivo(const std::string& caminho) {
  errno = 0;
  std::ifstream entrada(CaminhoDeUtf8(caminho), std::ios::binary);
  std::string bytes;
  if (entrada) {
    bytes.assign(std::istreambuf_iterator<char>(entrada), std::istreambuf_iterator<char>());
  }
  if (!entrada && !entrada.eof()) {
    throw ERelease("Nao foi possivel ler " + caminho + ": " + std::strerror(errno));
  }
  return bytes;
}

void GravarArquivoAtomico(const std::string& caminho, const std::string& bytes) {
  const std::string temporario = caminho + ".novo";
  {
    errno = 0;
    std::ofstream saida(CaminhoDeUtf8(temporario), std::ios::binary | std::ios::trunc);
    saida.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    saida.close();
    if (!saida) {
      const std::string motivo = std::strerror(errno);
      platform::DeleteLeftover(temporario);
      throw ERelease("Nao foi possivel gravar " + caminho + ": " + motivo);
    }
  }
  platform::FileResult trocado = platform::ReplaceFile(temporario, caminho);
  if (!trocado) {
    platform::DeleteLeftover(temporario);
    throw ERelease("Nao foi possivel gravar " + caminho + ": " + trocado.Reason());
  }
}

}  // namespace release
