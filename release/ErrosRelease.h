#pragma once
// Failures of the release checks. Each message is the text the operator reads.
#include <stdexcept>

class ERelease : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A file whose bytes are not the published ones, or that nothing published lists.
class EConteudoDiferente : public ERelease {
 public:
  using ERelease::ERelease;
};

// A setting that would let release files travel without verified transport.
class EConfiguracaoInsegura : public ERelease {
 public:
  using ERelease::ERelease;
};

// No public key on an installation that has accepted a signed manifest: it never goes back
// to the unsigned checks on its own.
class EChaveAusente : public ERelease {
 public:
  using ERelease::ERelease;
};

// A key that cannot be read or is not an Ed25519 key.
class EChaveInvalida : public ERelease {
 public:
  using ERelease::ERelease;
};

// A manifest that cannot be trusted: missing, malformed, or not signed by the maker.
class EManifestoInvalido : public ERelease {
 public:
  using ERelease::ERelease;
};

// A correctly signed manifest older than one this installation has already seen.
class ERetrocessoManifesto : public EManifestoInvalido {
 public:
  using EManifestoInvalido::EManifestoInvalido;
};
