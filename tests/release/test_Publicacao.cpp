// The maker's publishing against a store in memory.
#include <gtest/gtest.h>

#include "platform/Clock.h"
#include "release/Assinatura.h"
#include "release/ErrosRelease.h"
#include "release/Publicacao.h"
#include "release/VerificadorRelease.h"
#include "TempFolder.h"
#include "tests/release/ChavesTeste.h"
#include "tests/release/FakeArmazenamento.h"

using namespace release;

namespace {

class Publicacao : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::clock::SetForTests(std::chrono::system_clock::from_time_t(1797327465));
  }
  void TearDown() override { platform::clock::SetForTests(std::nullopt); }

  TManifesto ManifestoVerificado() {
    return VerificarManifesto(armazenamento.Bytes(kChaveManifesto),
                              armazenamento.Bytes(kChaveAssinatura), chaves::kPublicaOpenssl);
  }

  std::string Recusa(const std::string& pasta, const std::string& pem = chaves::kPemOpenssl,
                     const std::vector<TArquivoSite>& site = {}) {
    try {
      Publicar(pasta, pem, armazenamento, nullptr, site);
    } catch (const ERelease& erro) {
      return erro.what();
    }
    return "";
  }

  TempFolder pasta;
  TFakeArmazenamento armazenamento;
};

}  // namespace

TEST_F(Publicacao, SendsEveryFileThenTheManifestAndItsSignatureLast) {
  WriteFile(pasta.Path("release/20.1/VEK.exe"), "programa");
  WriteFile(pasta.Path("release/20.1/exe/OrvantaERP.exe"), "novo programa");
  WriteFile(pasta.Path("release/instalacao/dll.zip"), "");
  std::vector<TProgressoPublicacao> passos;
  TManifesto manifesto =
      Publicar(pasta.Path("release"), chaves::kPemOpenssl, armazenamento,
               [&](const TProgressoPublicacao& passo) { passos.push_back(passo); });

  EXPECT_EQ(armazenamento.Envios,
            (std::vector<std::string>{"20.1/VEK.exe", "20.1/exe/OrvantaERP.exe",
                                      "instalacao/dll.zip", "manifest.json", "manifest.json.sig"}));
  EXPECT_EQ(armazenamento.Bytes("20.1/exe/OrvantaERP.exe"), "novo programa");
  EXPECT_EQ(ManifestoVerificado(), manifesto);
  EXPECT_EQ(manifesto.sequencia, 1u);
  EXPECT_EQ(manifesto.criado, "2026-12-15T09:37:45Z");
  EXPECT_EQ(manifesto.chaves.size(), 3u);
  EXPECT_EQ(manifesto.chaves.at("20.1/VEK.exe"),
            (TEntradaManifesto{ConteudoDosBytes("programa").sha256hex, 8}));
  EXPECT_EQ(manifesto.chaves.at("instalacao/dll.zip").size, 0u);

  // Two steps a file: as it starts and once the store holds it.
  ASSERT_EQ(passos.size(), 6u);
  EXPECT_EQ(passos[0].arquivo, 1u);
  EXPECT_EQ(passos[0].arquivos, 3u);
  EXPECT_EQ(passos[0].chave, "20.1/VEK.exe");
  EXPECT_FALSE(passos[0].enviado);
  EXPECT_EQ(passos[0].bytesEnviados, 0u);
  EXPECT_TRUE(passos[1].enviado);
  EXPECT_EQ(passos[1].bytesEnviados, 8u);
  EXPECT_EQ(passos[3].arquivo, 2u);
  EXPECT_EQ(passos[3].bytesEnviados, 21u);
  EXPECT_EQ(passos[5].bytesEnviados, 21u);
  EXPECT_EQ(passos[5].bytesTotal, 21u);
}

TEST_F(Publicacao, SecondPublicationRaisesTheSequenceAndKeepsEarlierKeys) {
  WriteFile(pasta.Path("v1/20.1/VEK.exe"), "um");
  WriteFile(pasta.Path("v1/20.1/dll.zip"), "dll");
  Publicar(pasta.Path("v1"), chaves::kPemOpenssl, armazenamento, nullptr);
  WriteFile(pasta.Path("v2/20.1/VEK.exe"), "dois");
  WriteFile(pasta.Path("v2/20.2/VEK.exe"), "tres");
  TManifesto segundo = Publicar(pasta.Path("v2"), chaves::kPemOpenssl, armazenamento, nullptr);

  EXPECT_EQ(segundo.sequencia, 2u);
  EXPECT_EQ(ManifestoVerificado(), segundo);
  EXPECT_EQ(segundo.chaves.at("20.1/VEK.exe").sha256hex, ConteudoDosBytes("dois").sha256hex);
  EXPECT_EQ(segundo.chaves.at("20.1/dll.zip").sha256hex, ConteudoDosBytes("dll").sha256hex);
  EXPECT_EQ(segundo.chaves.count("20.2/VEK.exe"), 1u);
}

TEST_F(Publicacao, DownloadSiteFilesAreListedByTheirAddress) {
  WriteFile(pasta.Path("release/instalacao/7za.exe"), "7z");
  WriteFile(pasta.Path("site/migracao.zip"), "pacote de migracao");
  WriteFile(pasta.Path("site/Firebird 3.exe"), "fb");
  WriteFile(pasta.Path("site/lista.txt"),
            "# download site of the maker\r\n"
            "https://downloads.example.com/migracao.zip migracao.zip\r\n"
            "\n"
            "  https://downloads.example.com/fb3.exe\t" +
                pasta.Path("site/Firebird 3.exe") + "  \n");
  const std::vector<TArquivoSite> site = LerListaSite(pasta.Path("site/lista.txt"));
  ASSERT_EQ(site.size(), 2u);
  EXPECT_EQ(site[0].caminho, pasta.Path("site/migracao.zip"));
  EXPECT_EQ(site[1].endereco, "https://downloads.example.com/fb3.exe");
  EXPECT_EQ(site[1].caminho, pasta.Path("site/Firebird 3.exe"));

  TManifesto manifesto =
      Publicar(pasta.Path("release"), chaves::kPemOpenssl, armazenamento, nullptr, site);
  EXPECT_EQ(manifesto.enderecos.at("https://downloads.example.com/migracao.zip"),
            (TEntradaManifesto{ConteudoDosBytes("pacote de migracao").sha256hex, 18}));
  EXPECT_EQ(manifesto.enderecos.count("https://downloads.example.com/fb3.exe"), 1u);
  // Listed only: the download site is not the bucket.
  EXPECT_EQ(armazenamento.Envios.size(), 3u);

  WriteFile(pasta.Path("site/ruim.txt"), "https://downloads.example.com/so-endereco.zip\n");
  EXPECT_THROW(LerListaSite(pasta.Path("site/ruim.txt")), ERelease);
}

TEST_F(Publicacao, RefusalsSendNothing) {
  WriteFile(pasta.Path("release/20.1/VEK.exe"), "programa");
  WriteFile(pasta.Path("com-manifesto/manifest.json"), "{}");
  WriteFile(pasta.Path("com-manifesto/20.1/VEK.exe"), "programa");
  std::filesystem::create_directories(pasta.Path("vazia"));
  const struct {
    const char* caso;
    std::string pasta, pem;
    std::vector<TArquivoSite> site;
    std::string inicioDoErro;
  } casos[] = {
      {"encrypted key",
       pasta.Path("release"),
       chaves::NovaChavePem("ED25519", "s"),
       {},
       "Chave privada ilegivel"},
      {"not Ed25519",
       pasta.Path("release"),
       chaves::NovaChavePem("EC"),
       {},
       "A chave privada nao e uma chave Ed25519"},
      {"no folder", pasta.Path("nada"), chaves::kPemOpenssl, {}, "A pasta "},
      {"empty folder", pasta.Path("vazia"), chaves::kPemOpenssl, {}, "A pasta "},
      {"the manifest's own name",
       pasta.Path("com-manifesto"),
       chaves::kPemOpenssl,
       {},
       "O arquivo manifest.json da pasta "},
      {"site address in clear",
       pasta.Path("release"),
       chaves::kPemOpenssl,
       {{"http://downloads.example.com/a.zip", pasta.Path("release/20.1/VEK.exe")}},
       "Endereco http://downloads.example.com/a.zip recusado"},
      {"site file missing",
       pasta.Path("release"),
       chaves::kPemOpenssl,
       {{"https://downloads.example.com/a.zip", pasta.Path("nao-existe.zip")}},
       "Nao foi possivel ler "},
  };
  for (const auto& caso : casos) {
    EXPECT_EQ(Recusa(caso.pasta, caso.pem, caso.site).rfind(caso.inicioDoErro, 0), 0u)
        << caso.caso << ": " << Recusa(caso.pasta, caso.pem, caso.site);
    EXPECT_TRUE(armazenamento.Envios.empty()) << caso.caso;
  }
}

TEST_F(Publicacao, PreviousManifestMustVerifyWithTheSameKey) {
  // Its entries would otherwise be signed anew: someone else's manifest in the bucket.
  WriteFile(pasta.Path("release/20.1/VEK.exe"), "programa");
  Publicar(pasta.Path("release"), chaves::NovaChavePem(), armazenamento, nullptr);
  armazenamento.Envios.clear();
  EXPECT_EQ(Recusa(pasta.Path("release"))
                .rfind("O manifesto publicado nao confere com esta chave; nada foi enviado. "
                       "Assinatura do manifesto de release invalida",
                       0),
            0u);
  EXPECT_TRUE(armazenamento.Envios.empty());
  // An unsigned manifest likewise.
  armazenamento.Objetos.erase(kChaveAssinatura);
  EXPECT_NE(Recusa(pasta.Path("release")), "");
  EXPECT_TRUE(armazenamento.Envios.empty());
}

TEST_F(Publicacao, FileTheStoreHoldsDifferentlyStopsBeforeTheManifest) {
  WriteFile(pasta.Path("release/20.1/VEK.exe"), "programa");
  armazenamento.AlterarAoEnviar.insert("20.1/VEK.exe");
  EXPECT_EQ(Recusa(pasta.Path("release")),
            "Arquivo 20.1/VEK.exe difere do publicado: tamanho 8, esperado 9");
  EXPECT_EQ(armazenamento.Objetos.count(kChaveManifesto), 0u);
}

TEST_F(Publicacao, FailedSignaturePutsThePreviousManifestBack) {
  WriteFile(pasta.Path("v1/20.1/VEK.exe"), "um");
  Publicar(pasta.Path("v1"), chaves::kPemOpenssl, armazenamento, nullptr);
  const std::string anterior = armazenamento.Bytes(kChaveManifesto);
  WriteFile(pasta.Path("v2/20.2/VEK.exe"), "dois");
  armazenamento.RecusarEnvios.insert(kChaveAssinatura);
  const std::string erro = Recusa(pasta.Path("v2"));
  EXPECT_EQ(erro.rfind("Falha ao gravar a assinatura do manifesto: envio recusado", 0), 0u) << erro;
  EXPECT_NE(erro.find("o manifesto anterior foi restaurado"), std::string::npos) << erro;
  // The store is left with a pair that verifies, and the next publication goes through.
  EXPECT_EQ(armazenamento.Bytes(kChaveManifesto), anterior);
  EXPECT_EQ(ManifestoVerificado().sequencia, 1u);
  armazenamento.RecusarEnvios.clear();
  EXPECT_EQ(Publicar(pasta.Path("v2"), chaves::kPemOpenssl, armazenamento, nullptr).sequencia, 2u);
}

TEST_F(Publicacao, WhatIsPublishedPassesTheUpdatersCheck) {
  WriteFile(pasta.Path("release/20.1/VEK.exe"), "programa");
  Publicar(pasta.Path("release"), chaves::kPemOpenssl, armazenamento, nullptr);
  TSequenciaVista sequencia(pasta.Path(kArquivoSequencia));
  TVerificadorRelease verificador(armazenamento, chaves::kPublicaOpenssl, sequencia);
  EXPECT_NO_THROW(verificador.ConferirChave("20.1/VEK.exe", ConteudoDosBytes("programa")));
  EXPECT_EQ(ConferirComRegistro("20.1/VEK.exe", ConteudoDosBytes("programa"),
                                *armazenamento.Cabecalho("20.1/VEK.exe")),
            TConferencia::Completa);
}
