// The maker's publishing against a store in memory.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>

#include "TempFolder.h"
#include "platform/Clock.h"
#include "release/Assinatura.h"
#include "release/ErrosRelease.h"
#include "release/Publicacao.h"
#include "release/TrocaChave.h"
#include "release/Validade.h"
#include "release/VerificadorRelease.h"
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

  // Another publication of `pPasta`, made whole just before the next manifest write: a
  // writer between a publication's read of the manifest and its write. Its manifest is
  // `outra`.
  void OutraPublicacaoAntesDoManifesto(const std::string& pPasta,
                                       const TOpcoesPublicacao& pOpcoes = {}) {
    armazenamento.AntesDeEnviar = [this, pPasta, pOpcoes,
                                   dentro = false](const std::string& chave) mutable {
      if (chave != kChaveManifesto || dentro || outra.sequencia != 0) return;
      dentro = true;
      outra = Publicar(pPasta, chaves::kPemOpenssl, armazenamento, nullptr, {}, pOpcoes);
      dentro = false;
    };
  }

  TempFolder pasta;
  TFakeArmazenamento armazenamento;
  TManifesto outra;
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
       "Chave privada ilegível"},
      {"not Ed25519",
       pasta.Path("release"),
       chaves::NovaChavePem("EC"),
       {},
       "A chave privada não é uma chave Ed25519"},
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
       "Endereço http://downloads.example.com/a.zip recusado"},
      {"site file missing",
       pasta.Path("release"),
       chaves::kPemOpenssl,
       {{"https://downloads.example.com/a.zip", pasta.Path("nao-existe.zip")}},
       "Não foi possível ler "},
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
                .rfind("O manifesto publicado não confere com esta chave; nada foi enviado. "
                       "Assinatura do manifesto de release inválida",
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

namespace {

// The body of a PEM, as DER.
std::string DerDoPem(const std::string& pem) {
  const std::size_t inicio = pem.find('\n') + 1;
  return DeBase64(pem.substr(inicio, pem.find("-----END") - inicio));
}

std::vector<std::string> Ordenadas(std::vector<std::string> linhas) {
  std::sort(linhas.begin(), linhas.end());
  return linhas;
}

}  // namespace

TEST_F(Publicacao, PrivateKeysLinksAndTheKeyFileAreLeftOutAndNamed) {
  namespace fs = std::filesystem;
  WriteFile(pasta.Path("release/20.1/VEK.exe"), "programa");
  WriteFile(pasta.Path("release/KEY.pem"), chaves::kPemOpenssl);
  WriteFile(pasta.Path("release/20.1/leia-me.txt"), chaves::NovaChavePem("RSA"));
  WriteFile(pasta.Path("release/cifrada.key"), chaves::NovaChavePem("ED25519", "s"));
  WriteFile(
      pasta.Path("release/ec.txt"),
      "texto antes\n-----BEGIN EC PRIVATE KEY-----\nMHcCAQEE\n-----END EC PRIVATE KEY-----\n");
  WriteFile(pasta.Path("release/id_ed25519"),
            "-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAA\n"
            "-----END OPENSSH PRIVATE KEY-----\n");
  WriteFile(pasta.Path("release/chave.ppk"), "PuTTY-User-Key-File-3: ssh-ed25519\n");
  WriteFile(pasta.Path("release/chave.der"), DerDoPem(chaves::kPemOpenssl));
  WriteFile(pasta.Path("release/rsa.bin"), DerDoPem(chaves::NovaChavePem("RSA")));
  WriteFile(pasta.Path("release/cifrada.p8"), DerDoPem(chaves::NovaChavePem("ED25519", "s")));
  // A key inside a big file, its header cut between two blocks of the reading.
  WriteFile(pasta.Path("release/grande.bin"),
            std::string((1 << 20) - 5, 'x') + chaves::kPemOpenssl + std::string(1000, 'y'));
  // Texts that only speak of keys are sent.
  WriteFile(pasta.Path("release/notas.txt"), "guarde a PRIVATE KEY-----fora da pasta\n");
  WriteFile(
      pasta.Path("release/publica.pem"),
      "-----BEGIN PUBLIC KEY-----\nMCowBQYDK2VwAyEA9ZzbD0fOy6l+0KyU3tCCpa7gW3kaHGQ8WCNE/+INtuc=\n"
      "-----END PUBLIC KEY-----\n");
  WriteFile(pasta.Path("release/sequencia.der"), std::string("\x30\x03\x02\x01\x00", 5));
  // Links, to inside and to outside the folder; a link to a folder is not entered.
  WriteFile(pasta.Path("fora/segredo.txt"), "segredo");
  fs::create_symlink(pasta.Path("fora/segredo.txt"), pasta.Path("release/segredo.txt"));
  fs::create_symlink(pasta.Path("release/20.1/VEK.exe"), pasta.Path("release/atalho.exe"));
  fs::create_directory_symlink(pasta.Path("fora"), pasta.Path("release/20.2"));

  std::vector<std::string> avisos;
  TOpcoesPublicacao opcoes;
  opcoes.caminhoChavePrivada = pasta.Path("release/KEY.pem");
  opcoes.aviso = [&](const std::string& linha) { avisos.push_back(linha); };
  const TManifesto manifesto =
      Publicar(pasta.Path("release"), chaves::kPemOpenssl, armazenamento, nullptr, {}, opcoes);

  EXPECT_EQ(
      Ordenadas(avisos),
      Ordenadas(
          {"NÃO PUBLICADO KEY.pem: arquivo da --chave-privada",
           "NÃO PUBLICADO 20.1/leia-me.txt: chave privada",
           "NÃO PUBLICADO cifrada.key: chave privada", "NÃO PUBLICADO ec.txt: chave privada",
           "NÃO PUBLICADO id_ed25519: chave privada", "NÃO PUBLICADO chave.ppk: chave privada",
           "NÃO PUBLICADO chave.der: chave privada", "NÃO PUBLICADO rsa.bin: chave privada",
           "NÃO PUBLICADO cifrada.p8: chave privada", "NÃO PUBLICADO grande.bin: chave privada",
           "NÃO PUBLICADO segredo.txt: link simbólico", "NÃO PUBLICADO atalho.exe: link simbólico",
           "NÃO PUBLICADO 20.2: link simbólico"}));
  EXPECT_EQ(armazenamento.Envios,
            (std::vector<std::string>{"20.1/VEK.exe", "notas.txt", "publica.pem", "sequencia.der",
                                      kChaveManifesto, kChaveAssinatura}));
  EXPECT_EQ(manifesto.chaves.size(), 4u);
}

TEST_F(Publicacao, AFifoIsLeftOutInsteadOfBlocking) {
  WriteFile(pasta.Path("release/20.1/VEK.exe"), "programa");
  ASSERT_EQ(mkfifo(pasta.Path("release/fila").c_str(), 0600), 0);
  std::vector<std::string> avisos;
  TOpcoesPublicacao opcoes;
  opcoes.aviso = [&](const std::string& linha) { avisos.push_back(linha); };
  Publicar(pasta.Path("release"), chaves::kPemOpenssl, armazenamento, nullptr, {}, opcoes);
  EXPECT_EQ(avisos, std::vector<std::string>{"NÃO PUBLICADO fila: não é um arquivo comum"});
}

TEST_F(Publicacao, ALostManifestContinuesFromItsHighestEarlierVersion) {
  for (const char* versao : {"v1", "v2", "v3"}) {
    WriteFile(pasta.Path(std::string(versao) + "/" + versao + "/VEK.exe"), versao);
    Publicar(pasta.Path(versao), chaves::kPemOpenssl, armazenamento, nullptr);
  }
  // Someone else's manifest on top is passed over: it does not verify with this key.
  TManifesto alheio;
  alheio.sequencia = 50;
  alheio.criado = "2026-12-15T09:37:45Z";
  const std::string outraChave = chaves::NovaChavePem();
  armazenamento.Guardar(kChaveManifesto, SerializarManifesto(alheio));
  armazenamento.Guardar(kChaveAssinatura, AssinarEd25519(outraChave, SerializarManifesto(alheio)));
  armazenamento.Apagar(kChaveManifesto);
  armazenamento.Apagar(kChaveAssinatura);

  WriteFile(pasta.Path("v4/v4/VEK.exe"), "v4");
  std::vector<std::string> avisos;
  TOpcoesPublicacao opcoes;
  opcoes.aviso = [&](const std::string& linha) { avisos.push_back(linha); };
  const TManifesto quarto =
      Publicar(pasta.Path("v4"), chaves::kPemOpenssl, armazenamento, nullptr, {}, opcoes);
  EXPECT_EQ(quarto.sequencia, 4u);
  EXPECT_EQ(ManifestoVerificado(), quarto);
  for (const char* chave : {"v1/VEK.exe", "v2/VEK.exe", "v3/VEK.exe", "v4/VEK.exe"}) {
    EXPECT_EQ(quarto.chaves.count(chave), 1u) << chave;
  }
  ASSERT_EQ(avisos.size(), 1u);
  EXPECT_EQ(avisos[0].rfind("MANIFESTO AUSENTE: CONTINUADO DA VERSÃO ", 0), 0u) << avisos[0];
}

TEST_F(Publicacao, ALostManifestNeverRestartsAtOneUnlessTheMakerSaysSo) {
  WriteFile(pasta.Path("v1/20.1/VEK.exe"), "um");
  WriteFile(pasta.Path("v2/20.2/VEK.exe"), "dois");
  const std::string outraChave = chaves::NovaChavePem();
  struct {
    const char* caso;
    std::function<void()> perder;
  } casos[] = {
      {"deleted in a versioned bucket, earlier versions by another key",
       [&] {
         Publicar(pasta.Path("v1"), outraChave, armazenamento, nullptr);
         armazenamento.Apagar(kChaveManifesto);
       }},
      // What an unversioned bucket leaves: a signature without its manifest.
      {"gone without a trace but its signature",
       [&] {
         Publicar(pasta.Path("v1"), chaves::kPemOpenssl, armazenamento, nullptr);
         armazenamento.Objetos.erase(kChaveManifesto);
         armazenamento.Historico.erase(kChaveManifesto);
       }},
  };
  for (const auto& caso : casos) {
    armazenamento = TFakeArmazenamento();
    caso.perder();
    armazenamento.Envios.clear();
    const std::string erro = Recusa(pasta.Path("v2"));
    EXPECT_EQ(erro.rfind("O manifesto foi apagado e nenhuma versão anterior dele confere", 0), 0u)
        << caso.caso << ": " << erro;
    EXPECT_NE(erro.find("--nova-sequencia"), std::string::npos) << erro;
    EXPECT_TRUE(armazenamento.Envios.empty()) << caso.caso;

    std::vector<std::string> avisos;
    TOpcoesPublicacao opcoes;
    opcoes.novaSequencia = true;
    opcoes.aviso = [&](const std::string& linha) { avisos.push_back(linha); };
    EXPECT_EQ(Publicar(pasta.Path("v2"), chaves::kPemOpenssl, armazenamento, nullptr, {}, opcoes)
                  .sequencia,
              1u)
        << caso.caso;
    EXPECT_EQ(avisos, std::vector<std::string>{
                          "MANIFESTO AUSENTE: SEQUÊNCIA RECOMEÇADA EM 1 (--nova-sequencia)"});
  }
}

TEST_F(Publicacao, AWriterBetweenTheReadAndTheWriteIsMergedIn) {
  WriteFile(pasta.Path("base/20.1/VEK.exe"), "base");
  Publicar(pasta.Path("base"), chaves::kPemOpenssl, armazenamento, nullptr);
  WriteFile(pasta.Path("v7/20.7/VEK.exe"), "sete");
  WriteFile(pasta.Path("v8/20.8/VEK.exe"), "oito");
  // 20.8 is published whole while 20.7 is about to write its manifest.
  OutraPublicacaoAntesDoManifesto(pasta.Path("v8"));
  const TManifesto& oito = outra;
  std::vector<std::string> avisos;
  TOpcoesPublicacao opcoes;
  opcoes.aviso = [&](const std::string& linha) { avisos.push_back(linha); };
  const TManifesto sete =
      Publicar(pasta.Path("v7"), chaves::kPemOpenssl, armazenamento, nullptr, {}, opcoes);

  EXPECT_EQ(oito.sequencia, 2u);
  // Above both manifests numbered 2: 20.8's and the one 20.7 wrote without it.
  EXPECT_EQ(sete.sequencia, 3u);
  EXPECT_EQ(ManifestoVerificado(), sete);
  for (const char* chave : {"20.1/VEK.exe", "20.7/VEK.exe", "20.8/VEK.exe"}) {
    EXPECT_EQ(sete.chaves.count(chave), 1u) << chave;
  }
  EXPECT_EQ(avisos, std::vector<std::string>{"OUTRA PUBLICAÇÃO GRAVOU O MANIFESTO AO MESMO "
                                             "TEMPO: JUNTANDO E GRAVANDO DE NOVO"});
}

TEST_F(Publicacao, AnotherWriterThatNeverStopsOrReplacedOurFileFailsThePublication) {
  WriteFile(pasta.Path("base/20.1/VEK.exe"), "base");
  Publicar(pasta.Path("base"), chaves::kPemOpenssl, armazenamento, nullptr);
  WriteFile(pasta.Path("v7/20.7/VEK.exe"), "sete");
  WriteFile(pasta.Path("outra/20.7/VEK.exe"), "outro sete");
  int outras = 0;
  bool dentro = false;
  const auto outraPublicacao = [&](const std::string& origem) {
    return [&, origem](const std::string& chave) {
      if (chave != kChaveManifesto || dentro) return;
      dentro = true;
      ++outras;
      WriteFile(pasta.Path("n" + std::to_string(outras) + "/x/" + std::to_string(outras)), "n");
      Publicar(pasta.Path(origem.empty() ? "n" + std::to_string(outras) : origem),
               chaves::kPemOpenssl, armazenamento, nullptr);
      dentro = false;
    };
  };

  armazenamento.AntesDeEnviar = outraPublicacao("");
  std::string erro = Recusa(pasta.Path("v7"));
  EXPECT_EQ(erro.rfind("Outra publicação gravou o manifesto ao mesmo tempo que esta, 5 vezes", 0),
            0u)
      << erro;

  outras = 0;
  armazenamento.AntesDeEnviar = outraPublicacao("outra");
  erro = Recusa(pasta.Path("v7"));
  EXPECT_EQ(erro.rfind("Outra publicação gravou 20.7/VEK.exe ao mesmo tempo que esta", 0), 0u)
      << erro;
}

TEST_F(Publicacao, AnotherWriterWhoseManifestNeverVerifiesFailsThePublication) {
  WriteFile(pasta.Path("base/20.1/VEK.exe"), "base");
  Publicar(pasta.Path("base"), chaves::kPemOpenssl, armazenamento, nullptr);
  WriteFile(pasta.Path("v7/20.7/VEK.exe"), "sete");
  bool feito = false;
  armazenamento.AntesDeEnviar = [&](const std::string& chave) {
    if (chave != kChaveManifesto || feito) return;
    feito = true;
    armazenamento.Guardar(kChaveManifesto, "{\"sequence\": 99}");
  };
  const std::string erro = Recusa(pasta.Path("v7"));
  EXPECT_EQ(erro.rfind("Outra publicação gravou o manifesto ao mesmo tempo, e a versão ", 0), 0u)
      << erro;
}

TEST_F(Publicacao, AStoreWithoutVersionsIsSaidToHideOtherWriters) {
  WriteFile(pasta.Path("release/20.1/VEK.exe"), "programa");
  armazenamento.SemVersoes = true;
  std::vector<std::string> avisos;
  TOpcoesPublicacao opcoes;
  opcoes.aviso = [&](const std::string& linha) { avisos.push_back(linha); };
  Publicar(pasta.Path("release"), chaves::kPemOpenssl, armazenamento, nullptr, {}, opcoes);
  EXPECT_EQ(avisos, std::vector<std::string>{
                        "BALDE SEM VERSÕES: OUTRA PUBLICAÇÃO AO MESMO TEMPO NÃO PODE SER NOTADA"});
}

// The maker renews the published manifest: the same entries, the next number, a new expiry,
// and no file sent.
TEST_F(Publicacao, RenewingSignsTheSameEntriesAgainWithTheNextNumberAndANewExpiry) {
  EXPECT_NE(std::string([&] {
              try {
                Renovar(chaves::kPemOpenssl, armazenamento);
              } catch (const ERelease& erro) {
                return erro.what();
              }
              return "";
            }())
                .find("Nenhum manifesto publicado no balde"),
            std::string::npos);
  EXPECT_TRUE(armazenamento.Envios.empty());

  WriteFile(pasta.Path("release/20.1/VEK.exe"), "programa");
  TOpcoesPublicacao opcoes;
  opcoes.diasValidade = 30;
  const TManifesto publicado =
      Publicar(pasta.Path("release"), chaves::kPemOpenssl, armazenamento, nullptr, {}, opcoes);
  EXPECT_EQ(ValidadeDoManifesto(publicado), "2027-01-14T09:37:45Z");
  armazenamento.Envios.clear();

  platform::clock::SetForTests(std::chrono::system_clock::from_time_t(1797327465 + 86400));
  std::vector<std::string> avisos;
  opcoes.diasValidade = 90;
  opcoes.aviso = [&](const std::string& linha) { avisos.push_back(linha); };
  const TManifesto renovado = Renovar(chaves::kPemOpenssl, armazenamento, opcoes);
  EXPECT_EQ(armazenamento.Envios, (std::vector<std::string>{kChaveManifesto, kChaveAssinatura}));
  EXPECT_EQ(renovado.sequencia, 2u);
  EXPECT_EQ(renovado.criado, "2026-12-16T09:37:45Z");
  EXPECT_EQ(ValidadeDoManifesto(renovado), "2027-03-16T09:37:45Z");
  TManifesto semValidade = renovado;
  DefinirValidade(semValidade, 30);
  std::erase_if(semValidade.chaves, [](const auto& item) { return EntradaDeValidade(item.first); });
  TManifesto anterior = publicado;
  std::erase_if(anterior.chaves, [](const auto& item) { return EntradaDeValidade(item.first); });
  EXPECT_EQ(semValidade.chaves, anterior.chaves);
  EXPECT_EQ(ManifestoVerificado(), renovado);
  EXPECT_EQ(avisos, (std::vector<std::string>{"MANIFESTO 2 VÁLIDO ATÉ 2027-03-16T09:37:45Z"}));
}

// The current key states the new one in the bucket before the new key signs any manifest;
// neither key file is sent.
TEST_F(Publicacao, AKeyChangeIsStatedByTheCurrentKeyAndTheNewKeySigns) {
  WriteFile(pasta.Path("release/20.1/VEK.exe"), "programa");
  Publicar(pasta.Path("release"), chaves::kPemOpenssl, armazenamento, nullptr);
  armazenamento.Envios.clear();

  const std::string novaPem = chaves::NovaChavePem();
  const std::string nova = ChavePublicaEd25519(novaPem);
  WriteFile(pasta.Path("release/NOVA.pem"), novaPem);
  WriteFile(pasta.Path("release/velha.key"), chaves::kPemOpenssl);
  TOpcoesPublicacao opcoes;
  opcoes.caminhoChavePrivada = pasta.Path("release/velha.key");
  opcoes.caminhoNovaChave = pasta.Path("release/NOVA.pem");
  opcoes.novaChavePem = novaPem;
  std::vector<std::string> avisos;
  opcoes.aviso = [&](const std::string& linha) { avisos.push_back(linha); };

  // A key changes once: another change of it already stated stops the publication.
  const std::string declaracao = ChaveDaTroca(chaves::kPublicaOpenssl);
  const std::string outra = ChavePublicaEd25519(chaves::NovaChavePem());
  const std::string antes =
      SerializarTrocaChave({chaves::kPublicaOpenssl, outra, "2026-12-01T00:00:00Z"});
  armazenamento.Guardar(declaracao, antes);
  armazenamento.Guardar(declaracao + ".sig", AssinarEd25519(chaves::kPemOpenssl, antes));
  try {
    Publicar(pasta.Path("release"), chaves::kPemOpenssl, armazenamento, nullptr, {}, opcoes);
    ADD_FAILURE() << "accepted";
  } catch (const ERelease& erro) {
    EXPECT_NE(std::string(erro.what()).find("já foi trocada pela chave " + outra),
              std::string::npos)
        << erro.what();
  }
  EXPECT_TRUE(armazenamento.Envios.empty());
  armazenamento.Objetos.erase(declaracao);
  armazenamento.Objetos.erase(declaracao + ".sig");
  avisos.clear();

  const TManifesto manifesto =
      Publicar(pasta.Path("release"), chaves::kPemOpenssl, armazenamento, nullptr, {}, opcoes);
  EXPECT_EQ(armazenamento.Envios,
            (std::vector<std::string>{declaracao, declaracao + ".sig", "20.1/VEK.exe",
                                      kChaveManifesto, kChaveAssinatura}));
  EXPECT_EQ(LerTrocaChave(armazenamento.Bytes(declaracao)),
            (TTrocaChave{chaves::kPublicaOpenssl, nova, "2026-12-15T09:37:45Z"}));
  EXPECT_TRUE(VerificarEd25519(chaves::kPublicaOpenssl, armazenamento.Bytes(declaracao),
                               armazenamento.Bytes(declaracao + ".sig")));
  EXPECT_EQ(VerificarManifesto(armazenamento.Bytes(kChaveManifesto),
                               armazenamento.Bytes(kChaveAssinatura), nova),
            manifesto);
  EXPECT_EQ(manifesto.sequencia, 2u);
  EXPECT_NE(
      std::find(avisos.begin(), avisos.end(), "NÃO PUBLICADO NOVA.pem: arquivo da --nova-chave"),
      avisos.end());
  EXPECT_NE(std::find(avisos.begin(), avisos.end(),
                      "NÃO PUBLICADO velha.key: arquivo da --chave-privada"),
            avisos.end());

  // An installation of the old key follows the change.
  TempFolder instalacao;
  TSequenciaVista vista(instalacao.Path(kArquivoSequencia));
  EXPECT_EQ(TVerificadorRelease(armazenamento, chaves::kPublicaOpenssl, vista).Manifesto(),
            manifesto);

  // The new key publishes on; the old one no longer can.
  EXPECT_EQ(Publicar(pasta.Path("release"), novaPem, armazenamento, nullptr).sequencia, 3u);
  armazenamento.Envios.clear();
  EXPECT_NE(Recusa(pasta.Path("release")).find("O manifesto publicado não confere com esta chave"),
            std::string::npos);
  EXPECT_TRUE(armazenamento.Envios.empty());
}

// A renewal that meets a publication keeps what that one listed, under the expiry it asks.
TEST_F(Publicacao, ARenewalMeetingAPublicationMergesItIn) {
  WriteFile(pasta.Path("base/20.1/VEK.exe"), "base");
  TOpcoesPublicacao curta;
  curta.diasValidade = 5;
  Publicar(pasta.Path("base"), chaves::kPemOpenssl, armazenamento, nullptr, {}, curta);
  WriteFile(pasta.Path("v8/20.8/VEK.exe"), "oito");
  OutraPublicacaoAntesDoManifesto(pasta.Path("v8"), curta);
  const TManifesto& oito = outra;
  TOpcoesPublicacao longa;
  longa.diasValidade = 60;
  const TManifesto renovado = Renovar(chaves::kPemOpenssl, armazenamento, longa);

  EXPECT_EQ(oito.sequencia, 2u);
  EXPECT_EQ(renovado.sequencia, 3u);
  EXPECT_EQ(ManifestoVerificado(), renovado);
  EXPECT_EQ(renovado.chaves.count("20.8/VEK.exe"), 1u);
  EXPECT_EQ(ValidadeDoManifesto(renovado), "2027-02-13T09:37:45Z");
}
