#pragma once
// A change of the maker's key, stated by the key that is changed: a small text in the bucket
// under "chaves/<first 16 hex digits of the SHA-256 of the current key's 32 bytes>.txt",
//
//   atual=<Base64 of the current public key>
//   nova=<Base64 of the new public key>
//   momento=2026-12-18T12:00:00Z
//
// one line each, in this order, each ending in "\n", and beside it ".sig": the Base64
// Ed25519 signature of its exact bytes by the current key.
#include <string>

namespace release {

inline const char kPastaTrocasChave[] = "chaves/";
// The most changes followed from one key: a longer chain is refused as a loop would be.
inline constexpr int kTrocasChaveMaximas = 16;

struct TTrocaChave {
  std::string atual;    // Base64 of 32 bytes
  std::string nova;     // Base64 of 32 bytes
  std::string momento;  // UTC, in the manifest's form
  bool operator==(const TTrocaChave&) const = default;
};

// Where the change of the key `chavePublicaBase64` lies, and its signature.
std::string ChaveDaTroca(const std::string& chavePublicaBase64);
std::string ChaveAssinaturaDaTroca(const std::string& chavePublicaBase64);

// Raises EManifestoInvalido for a value the reader would refuse.
std::string SerializarTrocaChave(const TTrocaChave& troca);
// Anything but exactly the form above, with two public keys that are keys (and not the same
// one) and a valid time, raises EManifestoInvalido.
TTrocaChave LerTrocaChave(const std::string& bytes);

}  // namespace release
