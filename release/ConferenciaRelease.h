#pragma once
// Both levels of checks for one operation, in the order the download path needs them.
#include <functional>
#include <memory>
#include <string>

#include "release/ArmazenamentoRelease.h"
#include "release/Conteudo.h"
#include "release/VerificadorRelease.h"

namespace release {

// Why a run without a public key stops where `arquivoSequencia` exists, and what to do.
std::string TextoChaveAusente(const std::string& arquivoSequencia);

class TConferenciaRelease {
 public:
  using TLog = std::function<void(const std::string&)>;

  // Made before the operation's first download. With `chavePublica` (the setting
  // [release] public_key) the signed manifest is fetched and verified now, and
  // `arquivoSequencia` keeps the highest number seen; its refusals leave this constructor.
  // Without it, `log` receives once that releases are not signature-checked, unless
  // `arquivoSequencia` shows a signed manifest accepted before: then EChaveAusente, with
  // TextoChaveAusente. With `espelho` (a mirror or a bundle, named `nomeEspelho` in the log),
  // its signed manifest is verified the same way and the newer of the two that verify is
  // used; a mirror that fails or lies is logged and passed over.
  TConferenciaRelease(IArmazenamentoRelease& armazenamento, const std::string& chavePublica,
                      const std::string& arquivoSequencia, TLog log,
                      IArmazenamentoRelease* espelho = nullptr,
                      const std::string& nomeEspelho = {});
  ~TConferenciaRelease();

  // A file fetched from the release web address under `chave`: against the manifest when
  // there is one (size and SHA-256; `conteudo` needs no MD5), else against the store's
  // record (the listing's entry when given, else a HEAD). A check by size alone is logged.
  void ConferirDoBucket(const std::string& chave, const TConteudo& conteudo,
                        const TRegistroPublicado* daListagem = nullptr);
  // A file fetched from the download site at `endereco`: the manifest, when there is one.
  void ConferirDoSite(const std::string& endereco, const TConteudo& conteudo);

  bool Assinada() const { return FVerificador != nullptr; }
  // The signed manifest's entry of a bucket key; null without a manifest or when it does not
  // list the key.
  const TEntradaManifesto* EntradaAssinada(const std::string& chave) const;
  // The signed manifest; null without one.
  const TManifesto* ManifestoAssinado() const;

 private:
  IArmazenamentoRelease& FArmazenamento;
  TLog FLog;
  std::unique_ptr<TVerificadorRelease> FVerificador;
};

}  // namespace release
