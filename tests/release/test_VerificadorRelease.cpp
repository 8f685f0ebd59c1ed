// The updater's side of signed releases: manifest and signature fetched through the store,
// verified, numbered, then every file looked up in it.
#include <gtest/gtest.h>

#include "TempFolder.h"
#include "release/Assinatura.h"
#include "release/ErrosRelease.h"
#include "release/VerificadorRelease.h"
#include "tests/release/ChavesTeste.h"
#include "tests/release/FakeArmazenamento.h"

using namespace release;

namespace {

class VerificadorRelease : public ::testing::Test {
 protected:
  TManifesto Manifesto(std::uint64_t sequencia) {
    TManifesto manifesto;
    manifesto.sequencia = sequencia;
    manifesto.criado = "2026-12-15T09:37:45Z";
    manifesto.chaves["20.1/VEK.exe"] = {ConteudoDosBytes("programa").sha256hex, 8};
    manifesto.enderecos["https://downloads.example.com/migracao.zip"] = {
        ConteudoDosBytes("pacote").sha256hex, 6};
    return manifesto;
  }

  // Stores the manifest and its signature by `pem`.
  void Publicar(const TManifesto& manifesto, const std::string& pem = chaves::kPemOpenssl) {
    const std::string bytes = SerializarManifesto(manifesto);
    armazenamento.Guardar(kChaveManifesto, bytes);
    armazenamento.Guardar(kChaveAssinatura, AssinarEd25519(pem, bytes));
  }

  std::string Recusa() {
    try {
      TVerificadorRelease(armazenamento, chaves::kPublicaOpenssl, sequencia);
    } catch (const EManifestoInvalido& erro) {
      return erro.what();
    }
    return "";
  }

  TempFolder pasta;
  TSequenciaVista sequencia{pasta.Path(kArquivoSequencia)};
  TFakeArmazenamento armazenamento;
};

const std::string kAssinaturaInvalida =
    "Assinatura do manifesto de release inválida: o manifesto não foi assinado pela chave de "
    "[release] public_key";

}  // namespace

TEST_F(VerificadorRelease, SignedManifestIsAcceptedAndItsNumberKept) {
  Publicar(Manifesto(4));
  TVerificadorRelease verificador(armazenamento, chaves::kPublicaOpenssl, sequencia);
  EXPECT_EQ(verificador.Manifesto(), Manifesto(4));
  EXPECT_EQ(sequencia.Ler(), 4u);
  EXPECT_NO_THROW(verificador.ConferirChave("20.1/VEK.exe", ConteudoDosBytes("programa")));
  EXPECT_NO_THROW(verificador.ConferirEndereco("https://downloads.example.com/migracao.zip",
                                               ConteudoDosBytes("pacote")));
}

TEST_F(VerificadorRelease, FilesMustBeListedWithTheirSizeAndHash) {
  Publicar(Manifesto(1));
  TVerificadorRelease verificador(armazenamento, chaves::kPublicaOpenssl, sequencia);
  const std::string esperado = ConteudoDosBytes("programa").sha256hex;
  const std::string outro = ConteudoDosBytes("programb").sha256hex;
  const struct {
    std::function<void()> conferir;
    std::string erro;
  } casos[] = {
      {[&] { verificador.ConferirChave("20.1/VEK.exe", ConteudoDosBytes("programb")); },
       "Arquivo 20.1/VEK.exe difere do publicado: SHA-256 " + outro + ", esperado " + esperado},
      {[&] { verificador.ConferirChave("20.1/VEK.exe", ConteudoDosBytes("program")); },
       "Arquivo 20.1/VEK.exe difere do publicado: tamanho 7, esperado 8"},
      {[&] { verificador.ConferirChave("20.2/VEK.exe", ConteudoDosBytes("programa")); },
       "Arquivo 20.2/VEK.exe não consta do manifesto de release assinado"},
      // keys and download-site addresses are separate lists
      {[&] {
         verificador.ConferirChave("https://downloads.example.com/migracao.zip",
                                   ConteudoDosBytes("pacote"));
       },
       "Arquivo https://downloads.example.com/migracao.zip não consta do manifesto de release "
       "assinado"},
      {[&] {
         verificador.ConferirEndereco("https://downloads.example.com/migracao.zip",
                                      ConteudoDosBytes("pacotE"));
       },
       "Arquivo https://downloads.example.com/migracao.zip difere do publicado: SHA-256 " +
           ConteudoDosBytes("pacotE").sha256hex + ", esperado " +
           ConteudoDosBytes("pacote").sha256hex},
  };
  for (const auto& caso : casos) {
    try {
      caso.conferir();
      ADD_FAILURE() << "accepted: " << caso.erro;
    } catch (const EConteudoDiferente& erro) {
      EXPECT_EQ(erro.what(), caso.erro);
    }
  }
}

// The program asks for ".../release/instalacao//firebird/..."; the maker may list either form.
TEST_F(VerificadorRelease, DoubledSlashesInAnAddressAreTheSameFile) {
  TManifesto manifesto = Manifesto(1);
  manifesto.enderecos["https://downloads.example.com/release/instalacao/firebird/m.zip"] = {
      ConteudoDosBytes("m").sha256hex, 1};
  manifesto.enderecos["https://downloads.example.com/a//b.zip"] = {ConteudoDosBytes("b").sha256hex,
                                                                   1};
  Publicar(manifesto);
  TVerificadorRelease verificador(armazenamento, chaves::kPublicaOpenssl, sequencia);
  EXPECT_NO_THROW(verificador.ConferirEndereco(
      "https://downloads.example.com/release/instalacao//firebird/m.zip", ConteudoDosBytes("m")));
  EXPECT_NO_THROW(
      verificador.ConferirEndereco("https://downloads.example.com/a/b.zip", ConteudoDosBytes("b")));
  EXPECT_THROW(verificador.ConferirEndereco(
                   "https://downloads.example.com/release/instalacao//firebird/m.zip",
                   ConteudoDosBytes("n")),
               EConteudoDiferente);
  // Only the path: another host is another file.
  EXPECT_THROW(verificador.ConferirEndereco("https://downloads.example.com.evil/a/b.zip",
                                            ConteudoDosBytes("b")),
               EConteudoDiferente);
}

TEST_F(VerificadorRelease, ManifestSignedByAnotherKey) {
  Publicar(Manifesto(1), chaves::NovaChavePem());
  EXPECT_EQ(Recusa(), kAssinaturaInvalida);
  EXPECT_EQ(sequencia.Ler(), 0u);
}

TEST_F(VerificadorRelease, SignatureOfOtherBytes) {
  Publicar(Manifesto(1));
  // The manifest changed after signing: one more file listed.
  TManifesto alterado = Manifesto(1);
  alterado.chaves["20.1/intruso.exe"] = {std::string(64, 'c'), 1};
  armazenamento.Guardar(kChaveManifesto, SerializarManifesto(alterado));
  EXPECT_EQ(Recusa(), kAssinaturaInvalida);
  // The same manifest with one blank more is other bytes too.
  armazenamento.Guardar(kChaveManifesto, SerializarManifesto(Manifesto(1)) + " ");
  EXPECT_EQ(Recusa(), kAssinaturaInvalida);
}

TEST_F(VerificadorRelease, RollbackToAnOlderSignedManifest) {
  Publicar(Manifesto(5));
  TVerificadorRelease(armazenamento, chaves::kPublicaOpenssl, sequencia);
  Publicar(Manifesto(4));  // correctly signed, but older
  try {
    TVerificadorRelease(armazenamento, chaves::kPublicaOpenssl, sequencia);
    FAIL();
  } catch (const ERetrocessoManifesto& erro) {
    EXPECT_NE(std::string(erro.what()).find("sequência 4, anterior a 5"), std::string::npos);
  }
  EXPECT_EQ(sequencia.Ler(), 5u);
}

TEST_F(VerificadorRelease, MissingManifestOrSignature) {
  EXPECT_EQ(Recusa(),
            "Manifesto de release ausente no armazenamento (manifest.json): a release não pode "
            "ser conferida");
  Publicar(Manifesto(1));
  armazenamento.Objetos.erase(kChaveAssinatura);
  EXPECT_EQ(Recusa(),
            "Manifesto de release ausente no armazenamento (manifest.json.sig): a release não "
            "pode ser conferida");
  armazenamento.Guardar(kChaveAssinatura, "");
  EXPECT_EQ(Recusa(), kAssinaturaInvalida);
}

TEST_F(VerificadorRelease, SignedButMalformedManifest) {
  // Only a maker's mistake could get here; it is refused all the same.
  const std::string bytes = "{\"sequence\": 1}";
  armazenamento.Guardar(kChaveManifesto, bytes);
  armazenamento.Guardar(kChaveAssinatura, AssinarEd25519(chaves::kPemOpenssl, bytes));
  EXPECT_EQ(Recusa().rfind("Manifesto de release inválido: ", 0), 0u);
}

TEST_F(VerificadorRelease, PublicKeySettingThatIsNoKey) {
  Publicar(Manifesto(1));
  EXPECT_THROW(TVerificadorRelease(armazenamento, "AAAA", sequencia), EChaveInvalida);
}

TEST(ConferenciaNoArmazenamento, ListingEntryOrHeadOfTheKey) {
  TFakeArmazenamento armazenamento;
  armazenamento.Guardar("20.1/VEK.exe", "programa");
  const TConteudo programa = ConteudoDosBytes("programa");
  EXPECT_EQ(ConferirNoArmazenamento(armazenamento, "20.1/VEK.exe", programa),
            TConferencia::Completa);
  // The listing's entry is used as it is, without asking the store again.
  const TRegistroPublicado emPartes{8, "\"0123456789abcdef0123456789abcdef-2\""};
  EXPECT_EQ(ConferirNoArmazenamento(armazenamento, "outra/chave", programa, &emPartes),
            TConferencia::SomenteTamanho);
  const struct {
    std::string chave;
    TConteudo conteudo;
    std::string erro;
  } casos[] = {
      {"20.1/VEK.exe", ConteudoDosBytes("programA"),
       "Arquivo 20.1/VEK.exe difere do publicado: MD5 " + ConteudoDosBytes("programA").md5hex +
           ", esperado " + programa.md5hex},
      {"20.1/VEK.exe", ConteudoDosBytes("program"),
       "Arquivo 20.1/VEK.exe difere do publicado: tamanho 7, esperado 8"},
      {"20.2/VEK.exe", programa, "Arquivo 20.2/VEK.exe não consta do armazenamento de releases"},
  };
  for (const auto& caso : casos) {
    try {
      ConferirNoArmazenamento(armazenamento, caso.chave, caso.conteudo);
      ADD_FAILURE() << "accepted: " << caso.erro;
    } catch (const EConteudoDiferente& erro) {
      EXPECT_EQ(erro.what(), caso.erro);
    }
  }
}
