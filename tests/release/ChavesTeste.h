#pragma once
// Ed25519 keys for the tests: one made by `openssl genpkey -algorithm ed25519`, with what
// the documented commands print for it, and fresh ones made in the process.
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <stdexcept>
#include <string>

namespace chaves {

inline const std::string kPemOpenssl =
    "-----BEGIN PRIVATE KEY-----\n"
    "MC4CAQAwBQYDK2VwBCIEIGH+/7OmC7qHzNyzrDaRHMy34vkIgSy9VoLicgu8LXTD\n"
    "-----END PRIVATE KEY-----\n";
// openssl pkey -in KEY.pem -pubout -outform DER | tail -c 32 | base64
inline const std::string kPublicaOpenssl = "9ZzbD0fOy6l+0KyU3tCCpa7gW3kaHGQ8WCNE/+INtuc=";
// printf manifesto | openssl pkeyutl -sign -rawin -inkey KEY.pem | base64 -w0
inline const std::string kAssinaturaDeManifesto =
    "d76x8QOxLH9Wi5Onh9GnjdvlhCoaz79SjIZYsAM9pCGZBGL/5FuiO0c9SZOa9kY4Yoyl7NW4p/Jgg5lVzVsRBA==";

// A new key of `algoritmo` ("ED25519", "EC" P-256, "RSA") as unencrypted PKCS#8 PEM, or
// encrypted with `senha` when one is given.
inline std::string NovaChavePem(const char* algoritmo = "ED25519", const char* senha = nullptr) {
  EVP_PKEY* chave =
      std::string(algoritmo) == "EC"    ? EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256")
      : std::string(algoritmo) == "RSA" ? EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t{2048})
                                        : EVP_PKEY_Q_keygen(nullptr, nullptr, algoritmo);
  BIO* saida = BIO_new(BIO_s_mem());
  const EVP_CIPHER* cifra = senha ? EVP_aes_128_cbc() : nullptr;
  const int escrito = PEM_write_bio_PKCS8PrivateKey(
      saida, chave, cifra, senha ? const_cast<char*>(senha) : nullptr,
      senha ? static_cast<int>(std::string(senha).size()) : 0, nullptr, nullptr);
  char* dados = nullptr;
  const long tamanho = BIO_get_mem_data(saida, &dados);
  std::string pem(dados, static_cast<std::size_t>(tamanho));
  BIO_free(saida);
  EVP_PKEY_free(chave);
  if (escrito != 1 || pem.empty()) throw std::runtime_error("chave de teste nao gerada");
  return pem;
}

}  // namespace chaves
