// Ed25519 signatures over OpenSSL, interchangeable with the openssl command line.
#include <gtest/gtest.h>
#include <openssl/err.h>

#include "release/Assinatura.h"
#include "release/ErrosRelease.h"
#include "tests/release/ChavesTeste.h"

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
