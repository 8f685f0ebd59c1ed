// Both levels together, as one operation of the updater uses them.
#include <gtest/gtest.h>

#include "TempFolder.h"
#include "base/Text.h"
#include "release/Assinatura.h"
#include "release/ConferenciaRelease.h"
#include "release/ErrosRelease.h"
#include "tests/release/ChavesTeste.h"
#include "tests/release/FakeArmazenamento.h"

using base::Base64;
using namespace release;

namespace {

class ConferenciaRelease : public ::testing::Test {
 protected:
  void SetUp() override {
    armazenamento.Guardar("20.1/VEK.exe", "programa");
    TManifesto manifesto;
    manifesto.sequencia = 2;
    manifesto.criado = "2026-12-15T09:37:45Z";
    manifesto.chaves["20.1/VEK.exe"] = {ConteudoDosBytes("programa").sha256hex, 8};
    manifesto.enderecos["https://downloads.example.com/migracao.zip"] = {
        ConteudoDosBytes("pacote").sha256hex, 6};
    const std::string bytes = SerializarManifesto(manifesto);
    armazenamento.Guardar(kChaveManifesto, bytes);
    armazenamento.Guardar(kChaveAssinatura, AssinarEd25519(chaves::kPemOpenssl, bytes));
  }

  TConferenciaRelease Conferencia(const std::string& chavePublica) {
    return TConferenciaRelease(armazenamento, chavePublica, pasta.Path(kArquivoSequencia),
                               [this](const std::string& linha) { log.push_back(linha); });
  }

  TempFolder pasta;
  TFakeArmazenamento armazenamento;
  std::vector<std::string> log;
};

}  // namespace

TEST_F(ConferenciaRelease, WithoutKeyOnlyTheStoresRecordIsChecked) {
  TConferenciaRelease conferencia = Conferencia("");
  EXPECT_FALSE(conferencia.Assinada());
  EXPECT_EQ(log, std::vector<std::string>{kLogSemAssinatura});
  conferencia.ConferirDoBucket("20.1/VEK.exe", ConteudoDosBytes("programa"));
  EXPECT_THROW(conferencia.ConferirDoBucket("20.1/VEK.exe", ConteudoDosBytes("programA")),
               EConteudoDiferente);
  conferencia.ConferirDoSite("https://downloads.example.com/outro.zip", ConteudoDosBytes("x"));
  EXPECT_EQ(log.size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(pasta.Path(kArquivoSequencia)));
}

TEST_F(ConferenciaRelease, WithKeyTheManifestMustAgreeToo) {
  TConferenciaRelease conferencia = Conferencia(chaves::kPublicaOpenssl);
  EXPECT_TRUE(conferencia.Assinada());
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(ReadFile(pasta.Path(kArquivoSequencia)), "2\n");
  conferencia.ConferirDoBucket("20.1/VEK.exe", ConteudoDosBytes("programa"));
  conferencia.ConferirDoSite("https://downloads.example.com/migracao.zip",
                             ConteudoDosBytes("pacote"));
  EXPECT_THROW(conferencia.ConferirDoSite("https://downloads.example.com/migracao.zip",
                                          ConteudoDosBytes("pacotE")),
               EConteudoDiferente);
  // In the store but not in the signed manifest.
  armazenamento.Guardar("20.2/VEK.exe", "novo");
  EXPECT_THROW(conferencia.ConferirDoBucket("20.2/VEK.exe", ConteudoDosBytes("novo")),
               EConteudoDiferente);
}

TEST_F(ConferenciaRelease, SizeOnlyCheckIsLoggedWithoutTheManifest) {
  const TRegistroPublicado emPartes{8, "\"0123456789abcdef0123456789abcdef-2\""};
  Conferencia("").ConferirDoBucket("20.1/VEK.exe", ConteudoDosBytes("programa"), &emPartes);
  EXPECT_EQ(log,
            (std::vector<std::string>{kLogSemAssinatura, TextoSomenteTamanho("20.1/VEK.exe")}));
  // Signed, the manifest's SHA-256 decides alone: no MD5 is needed, no store record asked.
  log.clear();
  TConteudo semMd5 = ConteudoDosBytes("programa");
  semMd5.md5hex.clear();
  armazenamento.Objetos.erase("20.1/VEK.exe");
  Conferencia(chaves::kPublicaOpenssl).ConferirDoBucket("20.1/VEK.exe", semMd5);
  EXPECT_TRUE(log.empty());
  semMd5.sha256hex = ConteudoDosBytes("programA").sha256hex;
  EXPECT_THROW(Conferencia(chaves::kPublicaOpenssl).ConferirDoBucket("20.1/VEK.exe", semMd5),
               EConteudoDiferente);
}

TEST_F(ConferenciaRelease, RefusedManifestStopsBeforeAnyDownload) {
  EXPECT_THROW(Conferencia(Base64(std::string(32, 'k'))), EManifestoInvalido);
  EXPECT_FALSE(std::filesystem::exists(pasta.Path(kArquivoSequencia)));
}

TEST_F(ConferenciaRelease, AKeySettingThatIsNoKeyIsAnErrorBeforeAnyRequest) {
  // Neither a fall back to the store's records nor a manifest error hiding the setting's.
  armazenamento.Objetos.clear();
  for (const std::string& publica : {std::string(" "), Base64(std::string(32, '\0')),
                                     Base64(std::string(31, 'k')), std::string("chave")}) {
    try {
      Conferencia(publica);
      ADD_FAILURE() << "'" << publica << "' was accepted";
    } catch (const EChaveInvalida& erro) {
      EXPECT_NE(std::string(erro.what()).find("[release] public_key"), std::string::npos);
    }
  }
  EXPECT_TRUE(log.empty());
}

TEST_F(ConferenciaRelease, AManifestForgedForTheIdentityKeyIsRefused) {
  // R = the identity, S = 0 passes the bare equation for the identity as the key.
  TManifesto forjado;
  forjado.sequencia = 999;
  forjado.criado = "2026-12-15T09:37:45Z";
  forjado.chaves["20.1/VEK.exe"] = {ConteudoDosBytes("troca").sha256hex, 5};
  armazenamento.Guardar(kChaveManifesto, SerializarManifesto(forjado));
  std::string assinatura(64, '\0');
  assinatura[0] = 1;
  armazenamento.Guardar(kChaveAssinatura, Base64(assinatura));
  std::string identidade(32, '\0');
  identidade[0] = 1;
  EXPECT_THROW(Conferencia(Base64(identidade)), EChaveInvalida);
  EXPECT_FALSE(std::filesystem::exists(pasta.Path(kArquivoSequencia)));
}

// Once a signed manifest was accepted, a run without the key (misspelt, misplaced, deleted)
// stops before any request; deleting the sequence file on purpose is the way back.
TEST_F(ConferenciaRelease, WithoutKeyAfterASignedManifestNothingIsAccepted) {
  Conferencia(chaves::kPublicaOpenssl);
  ASSERT_TRUE(std::filesystem::exists(pasta.Path(kArquivoSequencia)));
  armazenamento.Objetos.clear();  // nothing may be asked of the store
  try {
    Conferencia("");
    ADD_FAILURE() << "the unsigned level came back";
  } catch (const EChaveAusente& erro) {
    EXPECT_EQ(std::string(erro.what()), TextoChaveAusente(pasta.Path(kArquivoSequencia)));
    EXPECT_NE(std::string(erro.what()).find("public_key"), std::string::npos);
  }
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(ReadFile(pasta.Path(kArquivoSequencia)), "2\n");
  // Even a sequence file that cannot be read keeps the door shut.
  WriteFile(pasta.Path(kArquivoSequencia), "");
  EXPECT_THROW(Conferencia(""), EChaveAusente);

  std::filesystem::remove(pasta.Path(kArquivoSequencia));
  EXPECT_FALSE(Conferencia("").Assinada());
  EXPECT_EQ(log, std::vector<std::string>{kLogSemAssinatura});
}

namespace {

// A store that cannot be reached: every request fails.
class TArmazenamentoInalcancavel : public TFakeArmazenamento {
 public:
  std::optional<std::string> Baixar(const std::string& chave) override {
    throw std::runtime_error("sem conexão: " + chave);
  }
};

// A manifest of sequence `sequencia` whose one file holds "programa <sequencia>", signed by
// the maker unless `assinado` is false.
void GuardarManifesto(TFakeArmazenamento& pOnde, std::uint64_t pSequencia, bool pAssinado = true) {
  TManifesto manifesto;
  manifesto.sequencia = pSequencia;
  manifesto.criado = "2026-12-15T09:37:45Z";
  const std::string conteudo = "programa " + std::to_string(pSequencia);
  manifesto.chaves["20.1/VEK.exe"] = {ConteudoDosBytes(conteudo).sha256hex, conteudo.size()};
  const std::string bytes = SerializarManifesto(manifesto);
  pOnde.Guardar(kChaveManifesto, bytes);
  pOnde.Guardar(kChaveAssinatura,
                AssinarEd25519(chaves::kPemOpenssl, pAssinado ? bytes : bytes + " "));
}

}  // namespace

// A mirror's manifest is verified as the store's; the higher sequence that verifies is used,
// and a mirror that fails, lies or lags is passed over with a log line.
TEST(ConferenciaComEspelho, TheNewerManifestThatVerifiesIsUsed) {
  struct Caso {
    const char* nome;
    int loja;     // its sequence; 0: unreachable
    int espelho;  // its sequence; 0: none; negative: not the maker's signature
    int usado;    // 0: the operation stops
    const char* linha;
  } casos[] = {
      {"espelho mais novo", 2, 3, 3, "MANIFESTO DO ESPELHO E:\\ EM USO: sequência 3"},
      {"espelho atrasado", 3, 2, 3, "MANIFESTO DO ESPELHO E:\\ RECUSADO: "},
      {"iguais", 2, 2, 2, ""},
      {"loja inalcançável", 0, 2, 2, "MANIFESTO DO ARMAZENAMENTO NÃO OBTIDO: sem conexão"},
      {"espelho sem a assinatura do fabricante", 2, -3, 2, "MANIFESTO DO ESPELHO E:\\ RECUSADO: "},
      {"nenhum dos dois", 0, 0, 0, "MANIFESTO DO ESPELHO E:\\ RECUSADO: "},
      {"loja inalcançável e espelho falso", 0, -3, 0, "MANIFESTO DO ESPELHO E:\\ RECUSADO: "},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    TempFolder pasta;
    TFakeArmazenamento loja;
    TArmazenamentoInalcancavel inalcancavel;
    if (caso.loja) GuardarManifesto(loja, caso.loja);
    TFakeArmazenamento espelho;
    if (caso.espelho) GuardarManifesto(espelho, std::abs(caso.espelho), caso.espelho > 0);
    std::vector<std::string> log;
    const auto conferir = [&] {
      return TConferenciaRelease(
          caso.loja ? static_cast<IArmazenamentoRelease&>(loja) : inalcancavel,
          chaves::kPublicaOpenssl, pasta.Path(kArquivoSequencia),
          [&](const std::string& linha) { log.push_back(linha); }, &espelho, "E:\\");
    };
    if (caso.usado == 0) {
      EXPECT_THROW(conferir(), std::exception);
    } else {
      TConferenciaRelease conferencia = conferir();
      EXPECT_EQ(conferencia.ManifestoAssinado()->sequencia, static_cast<std::uint64_t>(caso.usado));
      conferencia.ConferirDoBucket("20.1/VEK.exe",
                                   ConteudoDosBytes("programa " + std::to_string(caso.usado)));
      EXPECT_EQ(ReadFile(pasta.Path(kArquivoSequencia)), std::to_string(caso.usado) + "\n");
    }
    bool achou = std::string(caso.linha).empty();
    for (const std::string& linha : log) achou = achou || linha.rfind(caso.linha, 0) == 0;
    EXPECT_TRUE(achou) << (log.empty() ? "" : log.back());
  }
}
