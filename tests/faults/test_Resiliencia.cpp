// Whole-version runs over twenty program files while the release server breaks the first
// tries of every file (tools/fault-server.py in front of the test web folder, counting each
// file apart). Two faults in a row are retried and the run goes through with every file new;
// a resumed download fetches only what is missing; a file that fails every try fails the
// run with nothing lost. The support log shows the retries and never a secret.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <memory>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "ArquivosCampanha.h"
#include "Nginx.h"
#include "Proxy.h"
#include "Radosgw.h"
#include "RelatoresGravados.h"
#include "ReleaseWeb.h"
#include "TempFolder.h"
#include "Zip.h"
#include "platform/Clock.h"
#include "update/Atualizacao.h"
#include "update/Ganchos.h"
#include "update/LogSuporte.h"

namespace fs = std::filesystem;

namespace {

const char* const kSenha = "senha-do-banco-de-teste";

using campanha::Conteudo;
using campanha::kArquivos;
using campanha::Nome;

// The numbered log as the window keeps it: on its page and in the support log.
class TLogComSuporte : public ILog {
 public:
  TLogComSuporte(TLogGravado& pLog, TLogSuporte& pSuporte) : FLog(pLog), FSuporte(pSuporte) {}
  void AdicionarLog(const std::string& pTexto) override {
    FLog.AdicionarLog(pTexto);
    FSuporte.Registrar(FLog.linhas.back());
  }

 private:
  TLogGravado& FLog;
  TLogSuporte& FSuporte;
};

struct TRodada {
  TMensagemGravada caixa;
  std::vector<std::string> log;  // the operation log as the window numbers it
  std::string suporte;           // the support log's text
};

class Resiliencia : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    platform::clock::SetForTests(platform::clock::Now());
    FHome = std::make_unique<ScopedEnv>("HOME", tmp.Path("home"));
    FConfig = std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", tmp.Path("config"));
    FPrefixoWeb = "faults-resiliencia-" + std::to_string(getpid());
    FBalde = FPrefixoWeb;
    fs::remove_all(nginx::WwwRoot() + "/" + FPrefixoWeb);
    for (int i = 1; i <= kArquivos; ++i) {
      nginx::PutFile(FPrefixoWeb + "/" + kVersao + "/" + Nome(i), Conteudo("novo", i));
      WriteFile(Programa(Nome(i)), Conteudo("velho", i));
    }
    fs::create_directories(tmp.Path("zips"));
    for (const char* pacote : {"dll.zip", "schemas.zip", "relatorios.zip"}) {
      const std::string zip = tmp.Path("zips/") + pacote;
      CriarZip(zip, {{std::string("pacote/") + pacote + ".txt", "conteúdo"}});
      nginx::PutFile(FPrefixoWeb + "/instalacao/" + pacote, ReadFile(zip));
    }
    // The store holds what the web address serves, as the downloads are checked against it.
    releaseweb::EspelharNoBalde(FBalde, FPrefixoWeb);
  }

  void TearDown() override {
    FConfig.reset();
    FHome.reset();
    platform::clock::SetForTests(std::nullopt);
    fs::remove_all(nginx::WwwRoot() + "/" + FPrefixoWeb);
  }

  std::string Programa(const std::string& pNome) const { return tmp.Path("VEK/exe/" + pNome); }

  // The whole version with the faults of `pCadeia` in front of every download; with a
  // proxy port, through that proxy on 127.0.0.1.
  TRodada Executar(const std::string& pCadeia, int pPortaProxy = 0) {
    TConfiguracoes config;
    config.armazenamento = radosgw::Settings(FBalde);
    config.armazenamento.caFile = nginx::CaFile();
    if (pPortaProxy != 0) {
      config.armazenamento.proxyHost = "127.0.0.1";
      config.armazenamento.proxyPort = pPortaProxy;
    }
    config.senhaSysdba = kSenha;
    config.enderecoRelease = "https://localhost:" + std::to_string(FAULT_SERVER_PORT) + "/tag/r" +
                             std::to_string(getpid()) + "x" + std::to_string(FRodadas++) + "/" +
                             pCadeia + "/" + FPrefixoWeb;
    config.tentativas.delaysMs = {10, 20, 40};
    // Short, so that a stall costs little, yet long enough for a fresh TLS connection to the
    // fault server while the machine builds at full load.
    config.esperaSemDadosMs = 1500;
    config.logSuporte = tmp.Path("suporte/atualizador.log");
    fs::create_directories(tmp.Path("suporte"));
    fs::remove(config.logSuporte);
    const std::unique_ptr<TLogSuporte> suporte = AbrirLogSuporte(config, tmp.Path(""));
    TRelatoresGravados relatos;
    TLogComSuporte log(relatos.log, *suporte);
    TRelatores relatores{relatos.mensagens, log, relatos.progresso, {}, nullptr, suporte.get()};
    TArmazenamentoS3 armazenamento(config.armazenamento);
    armazenamento.DefinirGanchos(GanchosArmazenamento(relatores), config.tentativas);
    TAtualizacao(config, armazenamento, relatores,
                 {Programa(""), Programa(""), tmp.Path("VEK/"), Programa("")})
        .ExecutarOpcao(*TTravaInstalacao::Tentar(Programa("")), TOpcao::VersaoInteira(), kVersao);
    EXPECT_EQ(relatos.mensagens.caixas.size(), 1u);
    TRodada rodada;
    if (!relatos.mensagens.caixas.empty()) rodada.caixa = relatos.mensagens.caixas.back();
    rodada.log = relatos.log.linhas;
    rodada.suporte = ReadFile(config.logSuporte);
    // The secret key and the password never reach the support log.
    EXPECT_EQ(rodada.suporte.find(config.armazenamento.secretAccessKey), std::string::npos);
    EXPECT_EQ(rodada.suporte.find(kSenha), std::string::npos);
    EXPECT_EQ(rodada.suporte.find("Signature="), std::string::npos);
    return rodada;
  }

  // Body bytes of every download of a program file, as the support log records them.
  static int64_t BytesBaixados(const std::string& pSuporte) {
    static const std::regex requisicao(
        R"(REQUISICAO: GET \S*/Arq\d\d\.exe status=\d+ bytes=(\d+))");
    int64_t total = 0;
    for (std::sregex_iterator i(pSuporte.begin(), pSuporte.end(), requisicao), fim; i != fim; ++i) {
      total += std::stoll((*i)[1]);
    }
    return total;
  }

  // How many times `pTrecho` occurs in the support log's text.
  static int Contar(const std::string& pSuporte, const std::string& pTrecho) {
    int vezes = 0;
    for (size_t em = pSuporte.find(pTrecho); em != std::string::npos;
         em = pSuporte.find(pTrecho, em + 1))
      ++vezes;
    return vezes;
  }

  void RestaurarProgramasVelhos() {
    fs::remove_all(Programa(""));
    for (int i = 1; i <= kArquivos; ++i) WriteFile(Programa(Nome(i)), Conteudo("velho", i));
  }

  void EsperarTodosNovos() {
    for (int i = 1; i <= kArquivos; ++i)
      EXPECT_TRUE(ReadFile(Programa(Nome(i))) == Conteudo("novo", i)) << Nome(i);
  }

  void EsperarSemRestos() {
    for (const auto& item : fs::recursive_directory_iterator(tmp.Path("VEK"))) {
      const std::string nome = item.path().filename().string();
      EXPECT_TRUE(nome.find(".part") == std::string::npos && nome != ".atualizando") << item.path();
    }
  }

  const std::string kVersao = "20.resiliencia";
  TempFolder tmp;
  std::string FPrefixoWeb, FBalde;
  int FRodadas = 0;
  std::unique_ptr<ScopedEnv> FHome, FConfig;
};

struct TFalha {
  const char* cadeia;
  const char* descricao;
};

TEST_F(Resiliencia, TwoFaultsInARowOnEveryFileAreRetriedAndTheRunGoesThrough) {
  const TFalha falhas[] = {{"close/30000", "reset mid-body"},
                           {"status/503", "503"},
                           {"stall/20000", "stall past the time-out"},
                           {"close/0", "body cut before its first byte"}};
  int64_t total = 0;
  for (int i = 1; i <= kArquivos; ++i) total += static_cast<int64_t>(Conteudo("novo", i).size());
  int rodadas = 0, completas = 0, falhasVistas = 0, perdidos = 0;
  int64_t rebaixados = 0;
  for (const TFalha& falha : falhas) {
    SCOPED_TRACE(falha.descricao);
    // Each run starts from the old program files and no backup.
    RestaurarProgramasVelhos();
    const TRodada rodada = Executar(std::string("perfile/first/2/") + falha.cadeia);
    EXPECT_EQ(rodada.caixa.texto, "Arquivos atualizados com sucesso!");
    ++rodadas;
    completas += rodada.caixa.texto == "Arquivos atualizados com sucesso!";
    for (const std::string& linha : rodada.log) {
      falhasVistas += linha.find(" - Falha ao baixar ") != std::string::npos;
    }
    rebaixados += BytesBaixados(rodada.suporte) - total;
    for (int i = 1; i <= kArquivos; ++i) {
      const bool novo = ReadFile(Programa(Nome(i))) == Conteudo("novo", i);
      perdidos += !fs::exists(Programa(Nome(i)));
      EXPECT_TRUE(novo) << Nome(i);
    }
    EsperarSemRestos();
    // Each file: its retries on the window's log, in the support log too.
    for (const std::string& nome : {Nome(1), Nome(kArquivos)}) {
      for (const char* tentativa :
           {"; nova tentativa 2 de 4 em 0 s", "; nova tentativa 3 de 4 em 0 s"}) {
        const std::string prefixo = "Falha ao baixar " + nome + ": ";
        bool achou = false;
        for (const std::string& linha : rodada.log) {
          achou = achou || (linha.find(prefixo) != std::string::npos &&
                            linha.find(tentativa) != std::string::npos);
        }
        EXPECT_TRUE(achou) << nome << tentativa;
        EXPECT_NE(rodada.suporte.find(prefixo), std::string::npos);
      }
    }
    if (std::string(falha.cadeia) == "close/30000") {
      // Resumed, not fetched again: the three tries of a file add up to the file.
      const int64_t baixados = BytesBaixados(rodada.suporte);
      EXPECT_GE(baixados, total);
      EXPECT_LT(static_cast<double>(baixados), 1.1 * static_cast<double>(total));
      EXPECT_NE(rodada.suporte.find("RETOMADA: "), std::string::npos);
    }
    EXPECT_NE(rodada.suporte.find("ARQUIVO SUBSTITUÍDO: " + Programa(Nome(1)) + " BACKUP: "),
              std::string::npos);
    EXPECT_NE(rodada.suporte.find("PACOTE INSTALADO: "), std::string::npos);
  }
  std::cout << "[ campaign ] " << rodadas << " runs, " << falhasVistas << " injected faults, "
            << completas << " runs completed, " << perdidos << " files lost, " << rebaixados
            << " bytes re-fetched\n";
  RecordProperty("runs", rodadas);
  RecordProperty("injected_faults", falhasVistas);
  RecordProperty("runs_completed", completas);
  RecordProperty("files_lost", perdidos);
  RecordProperty("bytes_refetched", std::to_string(rebaixados));
}

TEST_F(Resiliencia, AFileThatFailsEveryTryFailsTheRunAndNothingIsLost) {
  const TRodada rodada = Executar("perfile/first/99/status/503");
  EXPECT_EQ(rodada.caixa.titulo, "Erro ao baixar arquivos...");
  // Files come up to four at once: the first of them to run out of tries names the failure.
  EXPECT_EQ(rodada.caixa.texto.rfind("Erro ao baixar Arq", 0), 0u) << rodada.caixa.texto;
  EXPECT_NE(rodada.caixa.texto.find(".exe = Erro ao baixar \""), std::string::npos)
      << rodada.caixa.texto;
  EXPECT_NE(rodada.caixa.texto.find("503 Service Unavailable"), std::string::npos)
      << rodada.caixa.texto;
  for (int i = 1; i <= kArquivos; ++i) {
    EXPECT_TRUE(ReadFile(Programa(Nome(i))) == Conteudo("velho", i)) << Nome(i);
  }
  EsperarSemRestos();
  EXPECT_NE(rodada.suporte.find("nova tentativa 4 de 4"), std::string::npos);
}

// The release server lets kept connections go: idle for less than the pause between two
// requests, or just as the next request arrives (in order, or with a reset). Each request
// that met such a connection goes again over a fresh one: the run goes through on first
// tries, with no retry shown.
TEST_F(Resiliencia, AServerThatClosesKeptConnectionsStillGivesACleanRun) {
  for (const char* cadeia : {"idleclose/1", "dropnext", "resetnext"}) {
    SCOPED_TRACE(cadeia);
    RestaurarProgramasVelhos();
    const TRodada rodada = Executar(cadeia);
    EXPECT_EQ(rodada.caixa.texto, "Arquivos atualizados com sucesso!");
    EsperarTodosNovos();
    EsperarSemRestos();
    for (const std::string& linha : rodada.log)
      EXPECT_EQ(linha.find("Falha ao baixar "), std::string::npos) << linha;
    EXPECT_GE(Contar(rodada.suporte, "REQUISICAO: GET "), kArquivos);
    EXPECT_EQ(Contar(rodada.suporte, " tentativa=2 "), 0) << rodada.suporte;
  }
}

// Over a proxy the connections are kept too: one tunnel for each of the four downloads at
// once, one connection for the store's requests, and every other request over one of them.
TEST_F(Resiliencia, ARunOverAProxyKeepsItsConnections) {
  TTestProxy proxy;
  const TRodada rodada = Executar("tag/proxy", proxy.Port());
  EXPECT_EQ(rodada.caixa.texto, "Arquivos atualizados com sucesso!");
  EsperarTodosNovos();
  const size_t tuneis = proxy.Count("CONNECT ");
  EXPECT_GE(tuneis, 1u);
  EXPECT_LE(tuneis, 4u);
  EXPECT_EQ(proxy.Count("OPEN"), tuneis + 1);  // the store's, over plain HTTP
  EXPECT_GE(proxy.Count("GET http://"), 1u);
  EXPECT_EQ(Contar(rodada.suporte, " conexao=nova"), static_cast<int>(tuneis + 1))
      << rodada.suporte;
  EXPECT_GT(Contar(rodada.suporte, " conexao=reusada"), kArquivos);
}

}  // namespace
