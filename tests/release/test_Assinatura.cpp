// Ed25519 signatures over OpenSSL, interchangeable with the openssl command line.
#include <gtest/gtest.h>
#include <openssl/err.h>

#include "base/Text.h"
#include "release/Assinatura.h"
#include "release/ErrosRelease.h"
#include "tests/release/ChavesTeste.h"

using base::Base64;
using namespace release;

TEST(Assinatura, Base64BothWays) {
  const struct {
    std::string bytes, texto;
  } casos[] = {{"", ""},        {"f", "Zg=="},        {"fo", "Zm8="},
               {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {std::string("\xff\xfe\x00", 3), "//4A"}};
  for (const auto& caso : casos) {
    EXPECT_EQ(Base64(caso.bytes), caso.texto);
    EXPECT_EQ(DeBase64(caso.texto), caso.bytes);
  }
  // Line breaks as base64(1) writes them are passed over.
  EXPECT_EQ(DeBase64("Zm9v\nYg==\r\n"), "foob");
  for (const char* invalido : {"Zg=", "Zg", "Z===", "Zm9v!", "Zg==Zg==", "Zh==", "Zm9=", "=Zm9"}) {
    EXPECT_THROW(DeBase64(invalido), ERelease) << invalido;
  }
}

TEST(Assinatura, SameAsTheOpensslCommands) {
  EXPECT_EQ(ChavePublicaEd25519(chaves::kPemOpenssl), chaves::kPublicaOpenssl);
  // Ed25519 signatures are deterministic: the command line's is the one we make.
  EXPECT_EQ(AssinarEd25519(chaves::kPemOpenssl, "manifesto"), chaves::kAssinaturaDeManifesto);
  EXPECT_TRUE(
      VerificarEd25519(chaves::kPublicaOpenssl, "manifesto", chaves::kAssinaturaDeManifesto));
}

TEST(Assinatura, RefusesWhatWasNotSignedByThatKey) {
  const std::string pem = chaves::NovaChavePem();
  const std::string publica = ChavePublicaEd25519(pem);
  const std::string assinatura = AssinarEd25519(pem, "{\"sequence\": 1}");
  EXPECT_TRUE(VerificarEd25519(publica, "{\"sequence\": 1}", assinatura));
  // Other bytes, another key, a damaged or malformed signature.
  EXPECT_FALSE(VerificarEd25519(publica, "{\"sequence\": 2}", assinatura));
  EXPECT_FALSE(VerificarEd25519(publica, "{\"sequence\": 1} ", assinatura));
  EXPECT_FALSE(VerificarEd25519(chaves::kPublicaOpenssl, "{\"sequence\": 1}", assinatura));
  std::string trocada = assinatura;
  trocada[10] = trocada[10] == 'A' ? 'B' : 'A';
  EXPECT_FALSE(VerificarEd25519(publica, "{\"sequence\": 1}", trocada));
  EXPECT_FALSE(VerificarEd25519(publica, "{\"sequence\": 1}", ""));
  EXPECT_FALSE(VerificarEd25519(publica, "{\"sequence\": 1}", assinatura.substr(4)));
  EXPECT_FALSE(VerificarEd25519(publica, "{\"sequence\": 1}", "nao e base64!"));
}

TEST(Assinatura, PublicKeySettingMustBe32Bytes) {
  const std::string assinatura = AssinarEd25519(chaves::kPemOpenssl, "x");
  for (const std::string& publica : {std::string(""), std::string("nao e base64"),
                                     Base64(std::string(31, 'a')), Base64(std::string(33, 'a'))}) {
    EXPECT_THROW(VerificarEd25519(publica, "x", assinatura), EChaveInvalida) << publica;
  }
}

TEST(Assinatura, PrivateKeyMustBeAnUnencryptedEd25519Pem) {
  // An encrypted key is refused at once: nothing asks for a pass phrase on the terminal.
  for (const std::string& pem :
       {std::string(""),
        std::string("-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n"),
        chaves::NovaChavePem("ED25519", "segredo"), chaves::NovaChavePem("EC"),
        chaves::NovaChavePem("RSA")}) {
    EXPECT_THROW(AssinarEd25519(pem, "x"), EChaveInvalida);
    EXPECT_THROW(ChavePublicaEd25519(pem), EChaveInvalida);
  }
}

TEST(Assinatura, RefusalsLeaveNoReasonsForTheNextTlsCall) {
  // libcurl's TLS layer reads this thread's error queue after its own calls.
  ERR_clear_error();
  EXPECT_FALSE(VerificarEd25519(chaves::kPublicaOpenssl, "x", Base64(std::string(64, 'a'))));
  EXPECT_EQ(ERR_peek_error(), 0u);
  EXPECT_THROW(
      AssinarEd25519("-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n", "x"),
      EChaveInvalida);
  EXPECT_EQ(ERR_peek_error(), 0u);
  EXPECT_THROW(AssinarEd25519(chaves::NovaChavePem("ED25519", "s"), "x"), EChaveInvalida);
  EXPECT_EQ(ERR_peek_error(), 0u);
}

namespace {

std::string DeHex(const std::string& hex) {
  std::string bytes;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return bytes;
}

// The eight points of small order, as their canonical encodings.
const char* const kOrdemPequena[] = {
    "0100000000000000000000000000000000000000000000000000000000000000",  // identity
    "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",  // order 2
    "0000000000000000000000000000000000000000000000000000000000000000",  // order 4
    "0000000000000000000000000000000000000000000000000000000000000080",
    "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05",  // order 8
    "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc85",
    "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a",
    "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac03fa",
};

// A signature made without any private key: R a point of small order, S = 0. Under a public
// key of small order the check [S]B = R + [k]A holds whenever [k]A happens to be -R, which
// for the identity is always and for the others one message in a few.
bool AlgumaFalsificacaoPassa(const std::string& publica, const std::string& mensagem) {
  for (const char* r : kOrdemPequena) {
    try {
      if (VerificarEd25519(publica, mensagem, Base64(DeHex(r) + std::string(32, '\0')))) {
        return true;
      }
    } catch (const EChaveInvalida&) {
      return false;
    }
  }
  return false;
}

}  // namespace

TEST(Assinatura, SmallOrderPublicKeysAreRefused) {
  std::vector<std::string> fracas;
  for (const char* ponto : kOrdemPequena) fracas.push_back(DeHex(ponto));
  // The same points spelt with y >= p, or x = 0 with the sign bit set.
  fracas.push_back(DeHex("edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"));
  fracas.push_back(DeHex("eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"));
  fracas.push_back(DeHex("eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"));
  fracas.push_back(DeHex("0100000000000000000000000000000000000000000000000000000000000080"));
  fracas.push_back(DeHex("ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"));
  for (const std::string& chave : fracas) {
    const std::string publica = Base64(chave);
    try {
      VerificarEd25519(publica, "{\"sequence\": 9}", Base64(std::string(64, '\0')));
      ADD_FAILURE() << publica << " was taken as a key";
    } catch (const EChaveInvalida& erro) {
      EXPECT_NE(std::string(erro.what()).find("[release] public_key"), std::string::npos)
          << erro.what();
    }
    EXPECT_THROW(ConferirChavePublica(publica), EChaveInvalida) << publica;
  }
  // The forgery the refusal closes: with the identity as the key it verifies any text.
  EXPECT_FALSE(AlgumaFalsificacaoPassa(Base64(DeHex(kOrdemPequena[0])), "{\"sequence\": 9}"));
  for (int i = 0; i < 8; ++i) {
    EXPECT_FALSE(AlgumaFalsificacaoPassa(Base64(std::string(32, '\0')),
                                         "{\"sequence\": " + std::to_string(i) + "}"));
  }
}

TEST(Assinatura, NonCanonicalPublicKeysAreRefused) {
  // y = p + 2 .. 2^255 - 1 spell points that also have a shorter form.
  for (const char* hex : {"efffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
                          "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
                          "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"}) {
    EXPECT_THROW(ConferirChavePublica(Base64(DeHex(hex))), EChaveInvalida) << hex;
  }
  // Real keys pass, and so does the largest canonical y.
  ConferirChavePublica(chaves::kPublicaOpenssl);
  ConferirChavePublica(ChavePublicaEd25519(chaves::NovaChavePem()));
  EXPECT_TRUE(
      VerificarEd25519(chaves::kPublicaOpenssl, "manifesto", chaves::kAssinaturaDeManifesto));
}

TEST(Assinatura, PublicKeySettingThatIsNotAKeyNamesTheSetting) {
  for (const std::string& publica :
       {std::string(" "), std::string("nao e base64"), Base64(std::string(31, 'a')),
        Base64(std::string(33, 'a')), std::string("9ZzbD0fOy6l+0KyU3tCCpa7gW3kaHGQ8WCNE/+INtuc"),
        chaves::kPublicaOpenssl + "AAAA"}) {
    try {
      ConferirChavePublica(publica);
      ADD_FAILURE() << "'" << publica << "' was taken as a key";
    } catch (const EChaveInvalida& erro) {
      EXPECT_NE(std::string(erro.what()).find("[release] public_key"), std::string::npos)
          << erro.what();
    }
  }
}
