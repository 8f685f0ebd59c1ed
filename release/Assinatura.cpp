/*
 * Signs bytes with an Ed25519 private key and checks such signatures against a configured public
 * key, with the keys and signatures passed as text. Private keys enter through LerChavePrivada,
 * which both signing and deriving the public key use; public keys enter through
 * BytesDaChavePublica, whose checks run before OpenSSL sees the key. An unusable key raises
 * EChaveInvalida, whereas a signature that is malformed or does not match is a plain false.
 * OpenSSL keeps its errors in a queue per thread, so the failure paths here clear it to keep stale
 * reasons from later calls.
 */
#include "release/Assinatura.h"

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>

#include "base/Text.h"
#include "release/ErrosRelease.h"

namespace release {

namespace {

constexpr std::size_t kTamanhoChavePublica = 32;
constexpr std::size_t kTamanhoAssinatura = 64;
// The position of a character is its 6-bit value: 'A' is 0, 'a' is 26, '0' is 52 and '/' is 63.
const char kAlfabeto[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// One deleter with an overload for each handle type; unique_ptr picks the right one and skips null
// handles.
struct TLibera {
  void operator()(EVP_PKEY* chave) const { EVP_PKEY_free(chave); }
  void operator()(EVP_MD_CTX* contexto) const { EVP_MD_CTX_free(contexto); }
  void operator()(BIO* bio) const { BIO_free(bio); }
};
using TChave = std::unique_ptr<EVP_PKEY, TLibera>;
using TContexto = std::unique_ptr<EVP_MD_CTX, TLibera>;
using TBio = std::unique_ptr<BIO, TLibera>;

// An encrypted key would make OpenSSL ask for a pass phrase on the terminal.
int SemFraseSecreta(char*, int, int, void*) { return -1; }

TChave LerChavePrivada(const std::string& pem) {
  TBio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  // The BIO reads pem in place, without a copy, so the text must stay alive until the key is
  // parsed. An encrypted key fails here because the callback returns -1, and then shares the error
  // of an unreadable one.
  TChave chave(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, SemFraseSecreta, nullptr)
                   : nullptr);
  if (!chave) {
    ERR_clear_error();
    throw EChaveInvalida(
        "Chave privada ilegível: use um arquivo PEM sem senha gerado por openssl genpkey "
        "-algorithm ed25519");
  }
  // The PEM reader accepts other kinds of key as well, such as RSA or EC, so the type has to be
  // checked apart.
  if (EVP_PKEY_get_id(chave.get()) != EVP_PKEY_ED25519) {
    throw EChaveInvalida("A chave privada não é uma chave Ed25519");
  }
  return chave;
}

[[noreturn]] void ChavePublicaRecusada(const std::string& motivo) {
  throw EChaveInvalida("Configuração [release] public_key inválida: " + motivo);
}

// The y coordinate with the sign bit of x dropped, as the 32 bytes of the encoding.
std::string OrdenadaY(const std::string& ponto) {
  std::string y = ponto;
  // The encoding is little-endian, so the sign is the top bit of the last byte: 0xff becomes 0x7f.
  // The text must not be empty, which the size check in BytesDaChavePublica ensures.
  y.back() = static_cast<char>(y.back() & 0x7f);
  return y;
}

// Takes the digits in pairs, so "7f" gives the byte 127. It is meant for the constants below: a
// lone last digit is dropped and a character that is not hexadecimal makes stoi throw.
std::string DeHex(const char* hex) {
  std::string bytes;
  for (; hex[0] && hex[1]; hex += 2) {
    bytes += static_cast<char>(std::stoi(std::string(hex, 2), nullptr, 16));
  }
  return bytes;
}

// y >= p = 2^255 - 19: a second spelling of a point whose y is y - p.
bool OrdenadaNaoCanonica(const std::string& y) {
  const std::string p = DeHex("edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f");
  // Runs from the last byte, the most significant one, and the first difference decides. With y =
  // p + 1 the bytes agree down to index 0, where 0xee is above 0xed, so it is true; p - 1 has 0xec
  // there and is false. When no byte differs y equals p, which is refused too. Both strings must
  // have 32 bytes.
  for (std::size_t i = y.size(); i-- > 0;) {
    // Compared as unsigned, since where char is signed 0xff would be -1 and count as less than
    // 0x7f.
    if (y[i] != p[i]) return static_cast<unsigned char>(y[i]) > static_cast<unsigned char>(p[i]);
  }
  return true;
}

// Every point of order 1, 2, 4 or 8 has one of these y; a signature for such a key can be
// made without any private key.
bool OrdenadaDeOrdemPequena(const std::string& y) {
  // Each entry covers both signs of x, as the caller has already dropped the sign bit. Values of p
  // or more need no entry, because OrdenadaNaoCanonica is asked first.
  static const char* const kOrdenadas[] = {
      "0000000000000000000000000000000000000000000000000000000000000000",
      "0100000000000000000000000000000000000000000000000000000000000000",
      "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
      "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05",
      "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a",
  };
  for (const char* ordenada : kOrdenadas) {
    if (y == DeHex(ordenada)) return true;
  }
  return false;
}

std::string BytesDaChavePublica(const std::string& base64) {
  std::string bytes;
  // A decoding error leaves bytes empty, so it falls into the size check below and the user reads
  // one message about the setting for both cases.
  try {
    bytes = DeBase64(base64);
  } catch (const ERelease&) {
  }
  if (bytes.size() != kTamanhoChavePublica) {
    ChavePublicaRecusada("deve ser o Base64 dos 32 bytes da chave pública Ed25519");
  }
  const std::string y = OrdenadaY(bytes);
  // This test has to come before the small-order one, whose table lists reduced values only.
  if (OrdenadaNaoCanonica(y)) ChavePublicaRecusada("o ponto não está na forma canônica");
  if (OrdenadaDeOrdemPequena(y)) {
    ChavePublicaRecusada("chave fraca (ponto de ordem pequena); use a chave pública do fabricante");
  }
  return bytes;
}

TChave LerChavePublica(const std::string& base64) {
  const std::string bytes = BytesDaChavePublica(base64);
  TChave chave(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                           reinterpret_cast<const unsigned char*>(bytes.data()),
                                           bytes.size()));
  if (!chave) {
    ERR_clear_error();
    ChavePublicaRecusada("não é uma chave Ed25519");
  }
  return chave;
}

// Gives -1 for a character outside the alphabet, '=' included; DeBase64 handles padding before it
// asks.
int ValorBase64(char c) {
  for (int i = 0; i < 64; ++i) {
    if (kAlfabeto[i] == c) return i;
  }
  return -1;
}

}  // namespace

std::string DeBase64(const std::string& texto) {
  std::string simbolos;
  for (char c : texto) {
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') simbolos += c;
  }
  // An empty text, or one of blanks alone, passes this test and decodes to no bytes.
  if (simbolos.size() % 4 != 0) throw ERelease("Texto Base64 com tamanho inválido");
  std::string bytes;
  for (std::size_t i = 0; i < simbolos.size(); i += 4) {
    const bool ultimo = i + 4 == simbolos.size();
    // Counts the '=' among the last two symbols of the group. For "TWE=" it is 1: the values 19,
    // 22, 4 and 0 make bloco 0x4D6100, and two bytes come out, 0x4D and 0x61. "TWF=" makes
    // 0x4D6140, whose low byte is not zero, so it is refused.
    const int enchimento = (simbolos[i + 3] == '=') + (simbolos[i + 2] == '=');
    if (enchimento > 0 && !ultimo) throw ERelease("Texto Base64 com '=' fora do fim");
    // Refuses a group such as "TQ=A", where a symbol follows the padding.
    if (simbolos[i + 2] == '=' && simbolos[i + 3] != '=') throw ERelease("Texto Base64 inválido");
    unsigned bloco = 0;
    for (int j = 0; j < 4; ++j) {
      const char c = simbolos[i + j];
      // An '=' stands for zero only in the padding positions just counted. In "T===" the one at
      // index 1 is outside them, gets -1 and is refused.
      const int valor = (c == '=' && j >= 4 - enchimento) ? 0 : ValorBase64(c);
      if (valor < 0) throw ERelease("Texto Base64 com caractere inválido");
      bloco = (bloco << 6) | static_cast<unsigned>(valor);
    }
    // Bits below the last byte must be zero, so that one value has one spelling.
    if ((enchimento == 1 && (bloco & 0xff) != 0) || (enchimento == 2 && (bloco & 0xffff) != 0)) {
      throw ERelease("Texto Base64 inválido");
    }
    bytes += static_cast<char>((bloco >> 16) & 0xff);
    if (enchimento < 2) bytes += static_cast<char>((bloco >> 8) & 0xff);
    if (enchimento < 1) bytes += static_cast<char>(bloco & 0xff);
  }
  return bytes;
}

std::string AssinarEd25519(const std::string& chavePrivadaPem, const std::string& bytes) {
  TChave chave = LerChavePrivada(chavePrivadaPem);
  TContexto contexto(EVP_MD_CTX_new());
  unsigned char assinatura[kTamanhoAssinatura];
  // Holds the room in the buffer going in and the length of the signature coming out.
  std::size_t tamanho = sizeof assinatura;
  // No digest is named because Ed25519 does its own hashing; OpenSSL takes it only through this
  // one-shot call, with all the bytes at once.
  if (!contexto ||
      EVP_DigestSignInit(contexto.get(), nullptr, nullptr, nullptr, chave.get()) != 1 ||
      EVP_DigestSign(contexto.get(), assinatura, &tamanho,
                     reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) != 1) {
    ERR_clear_error();
    throw ERelease("Falha ao assinar o manifesto");
  }
  return base::Base64(std::string_view(reinterpret_cast<const char*>(assinatura), tamanho));
}

std::string ChavePublicaEd25519(const std::string& chavePrivadaPem) {
  TChave chave = LerChavePrivada(chavePrivadaPem);
  unsigned char publica[kTamanhoChavePublica];
  std::size_t tamanho = sizeof publica;
  if (EVP_PKEY_get_raw_public_key(chave.get(), publica, &tamanho) != 1) {
    throw EChaveInvalida("Falha ao obter a chave pública da chave privada");
  }
  return base::Base64(std::string_view(reinterpret_cast<const char*>(publica), tamanho));
}

bool ChavePrivadaDer(const std::string& bytes) {
  // DER private keys are a SEQUENCE, whose tag is 0x30, so other files are turned away without a
  // parse.
  if (bytes.empty() || bytes.front() != 0x30) return false;
  // The d2i functions move the pointer they are given past what they read, so each parse must
  // start from a fresh one.
  const auto inicio = [&] { return reinterpret_cast<const unsigned char*>(bytes.data()); };
  const long tamanho = static_cast<long>(bytes.size());
  const unsigned char* leitura = inicio();
  EVP_PKEY* chave = d2i_AutoPrivateKey(nullptr, &leitura, tamanho);
  bool privada = chave != nullptr;
  EVP_PKEY_free(chave);
  if (!privada) {
    // An encrypted key reads without its pass phrase as this envelope.
    leitura = inicio();
    X509_SIG* envelope = d2i_X509_SIG(nullptr, &leitura, tamanho);
    // The envelope is just an algorithm and a block of bytes, a loose shape that other data could
    // begin with. It counts only when it ends exactly where the input does.
    privada = envelope != nullptr && leitura == inicio() + tamanho;
    X509_SIG_free(envelope);
  }
  ERR_clear_error();
  return privada;
}

void ConferirChavePublica(const std::string& chavePublicaBase64) {
  // Called for its exceptions alone; the bytes are dropped and no OpenSSL key is made.
  BytesDaChavePublica(chavePublicaBase64);
}

bool VerificarEd25519(const std::string& chavePublicaBase64, const std::string& bytes,
                      const std::string& assinaturaBase64) {
  // The key is read before the signature, so a bad setting raises even when the signature is
  // malformed too.
  TChave chave = LerChavePublica(chavePublicaBase64);
  std::string assinatura;
  try {
    assinatura = DeBase64(assinaturaBase64);
  } catch (const ERelease&) {
    return false;
  }
  if (assinatura.size() != kTamanhoAssinatura) return false;
  TContexto contexto(EVP_MD_CTX_new());
  const bool confere =
      contexto &&
      EVP_DigestVerifyInit(contexto.get(), nullptr, nullptr, nullptr, chave.get()) == 1 &&
      EVP_DigestVerify(contexto.get(), reinterpret_cast<const unsigned char*>(assinatura.data()),
                       assinatura.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                       bytes.size()) == 1;
  // A failed check leaves reasons on this thread's error queue, where a later TLS call of
  // the download would read them as its own.
  ERR_clear_error();
  return confere;
}

}  // namespace release
