#pragma once
// What a file holds, told by its size and digests, and its comparison with the store's
// record of the published object (size and ETag).
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace release {

// Digests in lower-case hexadecimal.
struct TConteudo {
  std::uint64_t size = 0;
  std::string md5hex;
  std::string sha256hex;
};

// Size, MD5 and SHA-256 of bytes in memory or of a file; a download gets them while it
// streams (digest/DownloadDigests.h).
TConteudo ConteudoDosBytes(std::string_view bytes);
// Reads the file in blocks; raises ERelease naming it when it cannot be read.
TConteudo ConteudoDoArquivo(const std::string& caminho);

// The store's record of the latest version of a key: its size and its ETag as sent,
// quotes included or not.
struct TRegistroPublicado {
  std::uint64_t size = 0;
  std::string etag;
};

enum class TConferencia {
  Completa,       // size and MD5 matched
  SomenteTamanho  // the ETag carries no MD5 (an upload in parts): only the size matched
};

// The MD5 that an ETag stands for, in lower-case hexadecimal; empty when it stands for none
// (an upload in parts, "...-N", or anything that is not 32 hexadecimal digits).
std::string Md5DoEtag(const std::string& etag);

// Compares a file's content with the store's record. Raises EConteudoDiferente naming
// `arquivo` and what differed.
TConferencia ConferirComRegistro(const std::string& arquivo, const TConteudo& conteudo,
                                 const TRegistroPublicado& registro);
// Raises EConteudoDiferente when size or SHA-256 differ from the expected ones.
void ConferirComEsperado(const std::string& arquivo, const TConteudo& conteudo,
                         std::uint64_t sizeEsperado, const std::string& sha256Esperado);

// The log line for a check that could only compare the size.
std::string TextoSomenteTamanho(const std::string& arquivo);

}  // namespace release
