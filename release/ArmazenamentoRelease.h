#pragma once
// What the release checks and the publishing need from the release bucket. The storage
// client stands behind it (ArmazenamentoTdmAmazon.h); tests put a fake in its place.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "release/Conteudo.h"

namespace release {

struct TObjetoListado {
  std::string chave;
  TRegistroPublicado registro;
};

// One stored version of a key, as a versioned bucket keeps them.
struct TVersaoObjeto {
  std::string versionId;  // "null" for what was stored while the bucket was unversioned
  bool apagada = false;   // a delete marker
};

class IArmazenamentoRelease {
 public:
  virtual ~IArmazenamentoRelease() = default;

  // The latest version of every key that starts with `prefixo`, in key order.
  virtual std::vector<TObjetoListado> Listar(const std::string& prefixo) = 0;
  // Size and ETag of the latest version of `chave` (a signed HEAD); nothing when there is
  // no such key.
  virtual std::optional<TRegistroPublicado> Cabecalho(const std::string& chave) = 0;
  // Stores the bytes under `chave`, readable at the release web address. Returns the id of
  // the version written; empty when the store keeps no versions.
  virtual std::string Enviar(const std::string& chave, const std::string& bytes) = 0;
  // Stores the file under `chave`, as Enviar.
  virtual void EnviarArquivo(const std::string& chave, const std::string& caminho) = 0;
  // The bytes of `chave`; nothing when there is no such key.
  virtual std::optional<std::string> Baixar(const std::string& chave) = 0;
  // The bytes of `chave` up to `maximo` of them (a larger object raises); nothing when there
  // is no such key. For files, where Baixar is bounded for small documents.
  virtual std::optional<std::string> BaixarArquivo(const std::string& chave,
                                                   std::uint64_t /*maximo*/) {
    return Baixar(chave);
  }
  // Every version of exactly `chave`, newest first, delete markers included; empty when
  // the key never existed.
  virtual std::vector<TVersaoObjeto> Versoes(const std::string& chave) = 0;
  // The bytes of one version of `chave`; nothing when there is no such version.
  virtual std::optional<std::string> BaixarVersao(const std::string& chave,
                                                  const std::string& versionId) = 0;
  // Writes one version of `chave` into the file `caminho` (created or truncated), up to
  // `maximo` bytes (a larger object raises); false when there is no such version. For the
  // bases of patches, which may be too large to hold twice.
  virtual bool BaixarVersaoParaArquivo(const std::string& chave, const std::string& versionId,
                                       const std::string& caminho, std::uint64_t maximo) = 0;
  // Every other failure (refused request, no connection) raises, with the store's reason.
};

}  // namespace release
