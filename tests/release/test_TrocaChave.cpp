// The statement of a change of the maker's key: one spelling, read strictly.
#include <gtest/gtest.h>

#include "release/Assinatura.h"
#include "release/ErrosRelease.h"
#include "release/TrocaChave.h"
#include "tests/release/ChavesTeste.h"

using namespace release;

namespace {

// Pins down the text by which one key names its successor: three lines, atual, nova and momento,
// in that order, each closed by LF. The tests check the name it is stored under, that writing and
// reading agree, and that each departure from the form is refused with its own reason. The new key
// is made at start-up, so expected texts are built from it, not written out.
const std::string kNova = ChavePublicaEd25519(chaves::NovaChavePem());

// Joins the lines by hand, without SerializarTrocaChave, so a change in the written form shows up
// as a difference.
std::string Texto(const std::string& atual, const std::string& nova, const std::string& momento) {
  return "atual=" + atual + "\nnova=" + nova + "\nmomento=" + momento + "\n";
}

}  // namespace

TEST(TrocaChave, NamedAfterTheCurrentKeysDigest) {
  // printf %s KEY | base64 -d | sha256sum | cut -c1-16
  EXPECT_EQ(ChaveDaTroca(chaves::kPublicaOpenssl), "chaves/85d20e172b9a246e.txt");
  EXPECT_EQ(ChaveAssinaturaDaTroca(chaves::kPublicaOpenssl), "chaves/85d20e172b9a246e.txt.sig");
}

TEST(TrocaChave, WrittenAndReadInOneForm) {
  const TTrocaChave troca{chaves::kPublicaOpenssl, kNova, "2026-12-18T12:00:00Z"};
  const std::string texto = SerializarTrocaChave(troca);
  EXPECT_EQ(texto, Texto(chaves::kPublicaOpenssl, kNova, "2026-12-18T12:00:00Z"));
  EXPECT_EQ(LerTrocaChave(texto), troca);
}

TEST(TrocaChave, AnythingElseIsRefused) {
  const std::string atual = chaves::kPublicaOpenssl;
  const std::string bom = Texto(atual, kNova, "2026-12-18T12:00:00Z");
  // Each row expects its own reason, so a refusal on other grounds fails too. In "CR LF" the CR
  // becomes part of the momento value, which is then malformed. "huge" also has text after the
  // last line, yet the size is reported, so the length is checked before the form.
  const struct {
    const char* caso;
    std::string texto;
    std::string motivo;
  } casos[] = {
      {"empty", "", "falta a linha atual="},
      {"no last line end", bom.substr(0, bom.size() - 1), "falta a linha momento="},
      {"lines swapped", "nova=" + kNova + "\natual=" + atual + "\nmomento=2026-12-18T12:00:00Z\n",
       "falta a linha atual="},
      {"CR LF", Texto(atual, kNova, "2026-12-18T12:00:00Z\r"), "momento mal formado"},
      {"a line more", bom + "outra=1\n", "texto fora da forma"},
      {"blank before a value",
       "atual= " + atual + "\nnova=" + kNova + "\nmomento=2026-12-18T12:00:00Z\n",
       "a chave \"atual\" não é uma chave"},
      {"new key no key", Texto(atual, "AAAA", "2026-12-18T12:00:00Z"), "a chave \"nova\" não é"},
      {"weak new key", Texto(atual, std::string(43, 'A') + "=", "2026-12-18T12:00:00Z"),
       "a chave \"nova\" não é"},
      {"same key", Texto(atual, atual, "2026-12-18T12:00:00Z"), "a chave nova é a atual"},
      {"bad time", Texto(atual, kNova, "ontem"), "momento mal formado"},
      {"huge", bom + std::string(600, '#'), "texto grande demais"},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.caso);
    try {
      LerTrocaChave(caso.texto);
      ADD_FAILURE() << "accepted";
    } catch (const EManifestoInvalido& erro) {
      // Only a part of the message is compared, which leaves the wording around the reason free to
      // change.
      EXPECT_NE(std::string(erro.what()).find(caso.motivo), std::string::npos) << erro.what();
    }
  }
}
