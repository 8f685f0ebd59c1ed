/*
 * Reads a whole file into memory as raw bytes, clearing errno before the open so that the message
 * gives this failure's reason; an empty file gives an empty string.
 */
#include "release/Arquivos.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "base/Path.h"
#include "release/ErrosRelease.h"

namespace release {

std::string LerArquivo(const std::string& caminho) {
  errno = 0;
  std::ifstream entrada(base::PathFromUtf8(caminho), std::ios::binary);
  std::string bytes;
  if (entrada) {
    bytes.assign(std::istreambuf_iterator<char>(entrada), std::istreambuf_iterator<char>());
  }
  if (!entrada && !entrada.eof()) {
    throw ERelease("Não foi possível ler " + caminho + ": " + std::strerror(errno));
  }
  return bytes;
}

}  // namespace release
