// The updater's patches alone, for bench/delta/compare.sh:
//   patch_driver criar zstd|sufixos BASE NOVO PATCH   makes the patch as --publicar does
//   patch_driver aplicar zstd|sufixos BASE PATCH SAIDA TAMANHO
//                                                     applies it as the updater does (the
//                                                     base read into memory, the result
//                                                     streamed to SAIDA)
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/MappedFile.h"
#include "release/Arquivos.h"
#include "release/Delta.h"

int main(int argc, char** argv) {
  const std::string modo = argc > 2 ? argv[1] : "";
  const std::string nome = argc > 2 ? argv[2] : "";
  const release::TFormatoPatch formato =
      nome == "zstd" ? release::TFormatoPatch::Zstd : release::TFormatoPatch::Sufixos;
  try {
    if (modo == "criar" && argc == 6) {
      const platform::MappedFile base(argv[3]), novo(argv[4]);
      const std::optional<std::string> patch =
          release::CriarPatch(formato, base.Bytes(), novo.Bytes());
      std::ofstream(argv[5], std::ios::binary) << *patch;
      return 0;
    }
    if (modo == "aplicar" && argc == 7) {
      const std::string base = release::LerArquivo(argv[3]);
      release::AplicarPatch(formato, base, argv[4], argv[5], std::stoull(argv[6]));
      return 0;
    }
  } catch (const std::exception& erro) {
    std::fprintf(stderr, "%s\n", erro.what());
    return 1;
  }
  std::fprintf(stderr, "uso: patch_driver criar|aplicar zstd|sufixos ...\n");
  return 2;
}
