#pragma once
// The maker's signed manifest, fetched and checked once per operation, and the lookups that
// every downloaded file must pass.
#include <string>

#include "release/ArmazenamentoRelease.h"
#include "release/Conteudo.h"
#include "release/Manifesto.h"
#include "release/SequenciaVista.h"

namespace release {

// Level 1 for a file fetched from the release web address: its content against the store's
// record of the latest version of `chave`, the listing's entry when the caller has one
// (`daListagem`), otherwise a HEAD through `armazenamento`. Raises EConteudoDiferente naming
// the key when it differs or the store does not hold the key, and lets the store's failure
// through: a file is never taken unchecked.
TConferencia ConferirNoArmazenamento(IArmazenamentoRelease& armazenamento, const std::string& chave,
                                     const TConteudo& conteudo,
                                     const TRegistroPublicado* daListagem = nullptr);

// Checks the signature of `bytes` and reads them. Raises EManifestoInvalido when the
// signature is not the maker's over exactly these bytes or the manifest is malformed, and
// EChaveInvalida when the public key setting is not a key.
TManifesto VerificarManifesto(const std::string& bytes, const std::string& assinaturaBase64,
                              const std::string& chavePublicaBase64);

class TVerificadorRelease {
 public:
  // Fetches manifest.json and manifest.json.sig, verifies them with `chavePublicaBase64`
  // (the setting [release] public_key) and makes `sequencia` accept the manifest's number.
  // Raises EManifestoInvalido (missing, malformed, not signed by that key),
  // ERetrocessoManifesto (older than one seen), EChaveInvalida, or the store's failure.
  TVerificadorRelease(IArmazenamentoRelease& armazenamento, const std::string& chavePublicaBase64,
                      TSequenciaVista& sequencia);

  const TManifesto& Manifesto() const { return FManifesto; }

  // Raises EConteudoDiferente naming `chave` when the manifest does not list the bucket key
  // or lists it with another size or SHA-256.
  void ConferirChave(const std::string& chave, const TConteudo& conteudo) const;
  // The same for a file of the download site, listed by its full address.
  void ConferirEndereco(const std::string& endereco, const TConteudo& conteudo) const;

 private:
  TManifesto FManifesto;
};

// Logged once by an operation when no public key is set: level 1 alone applies.
inline const char kLogSemAssinatura[] =
    "RELEASES SEM CONFERÊNCIA DE ASSINATURA: [release] public_key NÃO CONFIGURADA";

}  // namespace release
