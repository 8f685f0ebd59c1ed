#pragma once
// Failures of the release checks. Each message is the text the operator reads; each kind
// carries its code, and one made while another failure is handled keeps that one as its cause.
#include <string>

#include "base/Erro.h"

class ERelease : public EOperacao {
 public:
  explicit ERelease(const std::string& pMensagem) : EOperacao(std::nullopt, pMensagem) {}

 protected:
  ERelease(TCodigoErro pCodigo, const std::string& pMensagem) : EOperacao(pCodigo, pMensagem) {}
};

// A file whose bytes are not the published ones, or that nothing published lists.
class EConteudoDiferente : public ERelease {
 public:
  explicit EConteudoDiferente(const std::string& pMensagem)
      : ERelease(TCodigoErro::ConteudoRecusado, pMensagem) {}
};

// A setting that would let release files travel without verified transport.
class EConfiguracaoInsegura : public ERelease {
 public:
  explicit EConfiguracaoInsegura(const std::string& pMensagem)
      : ERelease(TCodigoErro::Configuracao, pMensagem) {}
};

// No public key on an installation that has accepted a signed manifest: it never goes back
// to the unsigned checks on its own.
class EChaveAusente : public ERelease {
 public:
  explicit EChaveAusente(const std::string& pMensagem)
      : ERelease(TCodigoErro::Configuracao, pMensagem) {}
};

// A key that cannot be read or is not an Ed25519 key.
class EChaveInvalida : public ERelease {
 public:
  explicit EChaveInvalida(const std::string& pMensagem)
      : ERelease(TCodigoErro::Configuracao, pMensagem) {}
};

// A manifest that cannot be trusted: missing, malformed, or not signed by the maker.
class EManifestoInvalido : public ERelease {
 public:
  explicit EManifestoInvalido(const std::string& pMensagem)
      : ERelease(TCodigoErro::AssinaturaRecusada, pMensagem) {}
};

// A correctly signed manifest older than one this installation has already seen.
class ERetrocessoManifesto : public EManifestoInvalido {
 public:
  using EManifestoInvalido::EManifestoInvalido;
};

// A correctly signed manifest past its expiry, or without one where manifests with one were
// accepted.
class EManifestoVencido : public EManifestoInvalido {
 public:
  using EManifestoInvalido::EManifestoInvalido;
};
