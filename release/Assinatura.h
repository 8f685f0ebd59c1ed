#pragma once
// Ed25519 signatures of the release manifest, over OpenSSL's EVP interface.
#include <string>

namespace release {

// Decodes standard Base64 with its padding; line breaks and blanks are passed over. Raises
// ERelease on anything else.
std::string DeBase64(const std::string& texto);

// The signature (Base64 of 64 bytes) of `bytes` with the private key in `chavePrivadaPem`
// (PKCS#8 PEM, as `openssl genpkey -algorithm ed25519` writes it). Raises EChaveInvalida
// for an unreadable, encrypted or non-Ed25519 key.
std::string AssinarEd25519(const std::string& chavePrivadaPem, const std::string& bytes);
// The public key of a private key: Base64 of its 32 raw bytes.
std::string ChavePublicaEd25519(const std::string& chavePrivadaPem);
// True when `bytes` are a DER private key OpenSSL reads (PKCS#8, encrypted or not, or a
// traditional RSA, DSA or EC key).
bool ChavePrivadaDer(const std::string& bytes);

// Raises EChaveInvalida, naming the setting [release] public_key, unless the text is the
// Base64 of 32 bytes holding the canonical encoding of a point of large order: a key of small
// order would accept signatures made without its private key.
void ConferirChavePublica(const std::string& chavePublicaBase64);
// True when `assinaturaBase64` is the signature of exactly `bytes` by the key whose 32 raw
// bytes `chavePublicaBase64` holds. Raises EChaveInvalida for a key ConferirChavePublica
// refuses; a malformed signature is a false.
bool VerificarEd25519(const std::string& chavePublicaBase64, const std::string& bytes,
                      const std::string& assinaturaBase64);

}  // namespace release
