/*
 * Measures content by size, MD5 and SHA-256 and compares it with what was published. Bytes and
 * files both go through a TStreamDigests and DoResumo to become a TConteudo, which then meets
 * either the store's record (size, and MD5 when the ETag carries one) or an expected size and
 * SHA-256. Sizes are compared before digests, and a mismatch raises through Diferente, while an
 * ETag without an MD5 only lowers the result to SomenteTamanho.
 */
#include "release/Conteudo.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "base/Path.h"
#include "digest/DownloadDigests.h"
#include "release/Arquivos.h"
#include "release/ErrosRelease.h"

namespace release {

namespace {

// Turns a failure of the digest library into ERelease, the type the rest of the release code
// raises.
TConteudo DoResumo(const TStreamDigests& resumo) {
  try {
    const TDownloadDigests digests = resumo.Current();
    return {static_cast<std::uint64_t>(digests.bytes), digests.md5, digests.sha256};
  } catch (const std::runtime_error& erro) {
    throw ERelease(std::string("Falha ao calcular o resumo do arquivo: ") + erro.what());
  }
}

// True for an empty text, so the length must be checked as well. The unsigned char matters:
// isxdigit is undefined for negative values.
bool SoDigitosHex(const std::string& texto) {
  return std::all_of(texto.begin(), texto.end(),
                     [](unsigned char c) { return std::isxdigit(c) != 0; });
}

std::string Minusculas(std::string texto) {
  std::transform(texto.begin(), texto.end(), texto.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return texto;
}

[[noreturn]] void Diferente(const std::string& arquivo, const std::string& oQue,
                            const std::string& obtido, const std::string& esperado) {
  throw EConteudoDiferente("Arquivo " + arquivo + " difere do publicado: " + oQue + " " + obtido +
                           ", esperado " + esperado);
}

void ConferirTamanho(const std::string& arquivo, std::uint64_t obtido, std::uint64_t esperado) {
  if (obtido != esperado) {
    Diferente(arquivo, "tamanho", std::to_string(obtido), std::to_string(esperado));
  }
}

}  // namespace

TConteudo ConteudoDosBytes(std::string_view bytes) {
  TStreamDigests resumo;
  resumo.Update(bytes.data(), bytes.size());
  return DoResumo(resumo);
}

TConteudo ConteudoDoArquivo(const std::string& caminho) {
  errno = 0;
  std::ifstream entrada(base::PathFromUtf8(caminho), std::ios::binary);
  if (!entrada) throw ERelease("Não foi possível ler " + caminho + ": " + std::strerror(errno));
  TStreamDigests resumo;
  // A fixed block of 64 KiB keeps memory use the same for a file of any size.
  std::array<char, 1 << 16> bloco;
  // The last, short block makes read fail but still delivers bytes, which gcount shows. A file of
  // 70000 bytes gives 65536, then 4464 with a failed read, then 0, which ends the loop. An empty
  // file ends it at once.
  while (entrada.read(bloco.data(), bloco.size()) || entrada.gcount() > 0) {
    resumo.Update(bloco.data(), static_cast<std::size_t>(entrada.gcount()));
  }
  // The loop ends with the fail bit set even on success, so only bad() tells a read error from the
  // end of the file.
  if (entrada.bad())
    throw ERelease("Não foi possível ler " + caminho + ": " + std::strerror(errno));
  return DoResumo(resumo);
}

std::string Md5DoEtag(const std::string& etag) {
  std::string valor = etag;
  // Takes off one pair of quotes; the size test keeps a lone quote from serving as both ends. A
  // weak ETag begins with W, so it keeps its quotes and fails the length test below.
  if (valor.size() >= 2 && valor.front() == '"' && valor.back() == '"') {
    valor = valor.substr(1, valor.size() - 2);
  }
  if (valor.size() != 32 || !SoDigitosHex(valor)) return std::string();
  return Minusculas(valor);
}

TConferencia ConferirComRegistro(const std::string& arquivo, const TConteudo& conteudo,
                                 const TRegistroPublicado& registro) {
  ConferirTamanho(arquivo, conteudo.size, registro.size);
  const std::string md5Publicado = Md5DoEtag(registro.etag);
  // Not an error: the size did match, and the caller is told that nothing more could be compared.
  if (md5Publicado.empty()) return TConferencia::SomenteTamanho;
  if (Minusculas(conteudo.md5hex) != md5Publicado) {
    Diferente(arquivo, "MD5", Minusculas(conteudo.md5hex), md5Publicado);
  }
  return TConferencia::Completa;
}

void ConferirComEsperado(const std::string& arquivo, const TConteudo& conteudo,
                         std::uint64_t sizeEsperado, const std::string& sha256Esperado) {
  ConferirTamanho(arquivo, conteudo.size, sizeEsperado);
  // Both sides are lowered, so an expected digest written in capitals still matches.
  if (Minusculas(conteudo.sha256hex) != Minusculas(sha256Esperado)) {
    Diferente(arquivo, "SHA-256", Minusculas(conteudo.sha256hex), Minusculas(sha256Esperado));
  }
}

std::string TextoSomenteTamanho(const std::string& arquivo) {
  return "ARQUIVO " + arquivo +
         ": SOMENTE O TAMANHO FOI CONFERIDO (O ETAG PUBLICADO NÃO TRAZ O MD5)";
}

}  // namespace release
