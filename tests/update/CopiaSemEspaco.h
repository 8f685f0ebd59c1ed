#pragma once
// A real copy that does not fit on the disk (POSIX only): 128 KiB under a 16 KiB file size
// limit, so that the system's own error goes up through the copy.
#include <exception>
#include <string>

#include "LimiteDeTamanho.h"
#include "TempFolder.h"
#include "update/Arquivos.h"

struct TCopiaSemEspaco {
  std::string origem;
  std::string destino;
  std::exception_ptr falha;  // null when the copy went through
};

inline TCopiaSemEspaco CopiarSemEspaco(const TempFolder& pPasta) {
  TCopiaSemEspaco copia{pPasta.Path("a.exe"), pPasta.Path("b.exe"), nullptr};
  WriteFile(copia.origem, std::string(128 * 1024, 'a'));
  TLimiteDeTamanho limite(16 * 1024);
  try {
    CopiarArquivoInteiro(copia.origem, copia.destino);
  } catch (...) {
    copia.falha = std::current_exception();
  }
  return copia;
}
