/*
 * Turns a list of in-memory entries into a ZIP file on disk, replacing an existing one; a name
 * ending in a slash becomes a folder and its content is ignored.
 */
#pragma once
// ZIP archives made at test time with libzip.
#include <zip.h>

#include <stdexcept>
#include <string>
#include <vector>

struct TEntradaZip {
  std::string nome;
  std::string conteudo;
  bool linkSimbolico = false;
  bool semCompressao = false;
};

inline void CriarZip(const std::string& pArquivo, const std::vector<TEntradaZip>& pEntradas) {
  int erro = 0;
  zip_t* zip = zip_open(pArquivo.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &erro);
  if (!zip) throw std::runtime_error("zip_open failed");
  for (const TEntradaZip& entrada : pEntradas) {
    zip_int64_t indice;
    if (!entrada.nome.empty() && entrada.nome.back() == '/') {
      indice = zip_dir_add(zip, entrada.nome.c_str(), ZIP_FL_ENC_UTF_8);
    } else {
      // The 0 leaves the bytes with the caller: libzip reads them in zip_close, so pEntradas must
      // stay unchanged until then.
      zip_source_t* fonte =
          zip_source_buffer(zip, entrada.conteudo.data(), entrada.conteudo.size(), 0);
      indice = zip_file_add(zip, entrada.nome.c_str(), fonte, ZIP_FL_ENC_UTF_8);
      if (indice >= 0 && entrada.semCompressao) {
        zip_set_file_compression(zip, indice, ZIP_CM_STORE, 0);
      }
    }
    if (indice < 0) throw std::runtime_error(std::string("zip add failed: ") + entrada.nome);
    if (entrada.linkSimbolico) {
      // The upper 16 bits hold the Unix mode, 0120000 for a link plus 0777; the entry's content is
      // its target.
      zip_file_set_external_attributes(zip, indice, 0, ZIP_OPSYS_UNIX, 0120777u << 16);
    }
  }
  if (zip_close(zip) != 0) throw std::runtime_error("zip_close failed");
}
