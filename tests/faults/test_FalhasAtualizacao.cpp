// Whole-version runs over twenty installed program files while the release server breaks
// every Kth download (tools/fault-server.py in front of the test web folder). A transient
// fault is retried and the run goes through; a run that fails leaves every program file as
// it was and the box names a file; a clean run at the end brings every file up.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ArquivosCampanha.h"
#include "Nginx.h"
#include "Radosgw.h"
#include "RelatoresGravados.h"
#include "ReleaseWeb.h"
#include "TempFolder.h"
#include "Zip.h"
#include "platform/Clock.h"
#include "update/Atualizacao.h"
#include "update/Ganchos.h"

namespace fs = std::filesystem;

namespace {

using campanha::Conteudo;
using campanha::kArquivos;
using campanha::Nome;

std::string PrimeiraLinha(const std::string& pTexto) { return pTexto.substr(0, pTexto.find('\n')); }

class FalhasAtualizacao : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    platform::clock::SetForTests(platform::clock::Now());
    FHome = std::make_unique<ScopedEnv>("HOME", tmp.Path("home"));
    FConfig = std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", tmp.Path("config"));
    FDia = platform::clock::FormatLocal("%Y%m%d");
    FPrefixoWeb = "faults-atualizacao-" + std::to_string(getpid());
    FBalde = "faults-atualizacao-" + std::to_string(getpid());
    fs::remove_all(nginx::WwwRoot() + "/" + FPrefixoWeb);

    for (int i = 1; i <= kArquivos; ++i) {
      nginx::PutFile(FPrefixoWeb + "/" + kVersao + "/" + Nome(i), Conteudo("novo", i));
      WriteFile(Programa(Nome(i)), Conteudo("velho", i));
    }
    // Each package is larger than the cut of a broken download.
    const std::string recheio = Conteudo("novo", 0);
    PublicarPacote("dll.zip", {{"a.dll", "dll nova"}, {"b.dll", recheio, false, true}});
    PublicarPacote("schemas.zip",
                   {{"script/schema.sql", "create table"}, {"script/b.sql", recheio, false, true}});
    PublicarPacote("relatorios.zip",
                   {{"relatorios/r.fr3", "relatorio"}, {"relatorios/b.fr3", recheio, false, true}});
    releaseweb::EspelharNoBalde(FBalde, FPrefixoWeb);
  }

  void TearDown() override {
    FConfig.reset();
    FHome.reset();
    platform::clock::SetForTests(std::nullopt);
    fs::remove_all(nginx::WwwRoot() + "/" + FPrefixoWeb);
  }

  std::string Programa(const std::string& pNome) const { return tmp.Path("VEK/exe/" + pNome); }

  void PublicarPacote(const std::string& pArquivo, const std::vector<TEntradaZip>& pEntradas) {
    const std::string zip = tmp.Path("zips/" + pArquivo);
    fs::create_directories(tmp.Path("zips"));
    CriarZip(zip, pEntradas);
    nginx::PutFile(FPrefixoWeb + "/instalacao/" + pArquivo, ReadFile(zip));
  }

  // Runs the whole version with `pEndereco` as the release address, and returns the one box
  // it showed.
  TMensagemGravada Executar(const std::string& pEndereco) {
    TConfiguracoes config;
    config.armazenamento = radosgw::Settings(FBalde);
    config.armazenamento.caFile = nginx::CaFile();
    config.enderecoRelease = pEndereco;
    TRelatoresGravados relatos;
    TArmazenamentoS3 armazenamento(config.armazenamento);
    armazenamento.DefinirGanchos(GanchosArmazenamento(relatos.relatores), config.tentativas);
    TAtualizacao(config, armazenamento, relatos.relatores,
                 {Programa(""), Programa(""), tmp.Path("VEK/"), Programa("")})
        .ExecutarOpcao(*TTravaInstalacao::Tentar(Programa("")), TOpcao::VersaoInteira(), kVersao);
    const std::vector<TMensagemGravada>& caixas = relatos.mensagens.caixas;
    EXPECT_EQ(caixas.size(), 1u);
    return caixas.empty() ? TMensagemGravada{} : caixas.back();
  }

  // Nothing temporary stays in the system folder after a run, failed or not.
  void EsperarSemRestos(const std::string& pRodada) {
    for (const auto& item : fs::recursive_directory_iterator(tmp.Path("VEK"))) {
      const std::string nome = item.path().filename().string();
      EXPECT_TRUE(nome.find(".part") == std::string::npos && nome != ".atualizando" &&
                  nome.find(".extraindo") == std::string::npos)
          << pRodada << ": " << item.path();
    }
  }

  const std::string kVersao = "20.falhas";
  TempFolder tmp;
  std::string FDia;
  std::string FPrefixoWeb;
  std::string FBalde;
  std::unique_ptr<ScopedEnv> FHome, FConfig;
};

TEST_F(FalhasAtualizacao, EveryKthDownloadBreaksAndNoProgramFileIsEverLost) {
  const std::string falhas[] = {"close/1000", "status/500", "length/999999",
                                "status/404", "close/0",    "status/503"};
  std::vector<int> passos;
  for (int k = 1; k <= kArquivos + 4; ++k) passos.push_back(k);
  std::mt19937 ordem(20261215);
  std::shuffle(passos.begin(), passos.end(), ordem);

  std::vector<std::string> esperado(kArquivos + 1);  // "velho" or "novo", by file
  for (int i = 1; i <= kArquivos; ++i) esperado[i] = "velho";
  int rodadas = 0, falhasInjetadas = 0, arquivosPerdidos = 0;
  for (int k : passos) {
    const std::string falha = falhas[rodadas % std::size(falhas)];
    const std::string rodada = "K=" + std::to_string(k) + " " + falha;
    // A tag of its own gives each run a fresh count of downloads at the server.
    const std::string endereco = "https://localhost:" + std::to_string(FAULT_SERVER_PORT) +
                                 "/tag/r" + std::to_string(getpid()) + "x" +
                                 std::to_string(rodadas) + "/every/" + std::to_string(k) + "/" +
                                 falha + "/" + FPrefixoWeb;
    const TMensagemGravada caixa = Executar(endereco);
    ++rodadas;

    // A transient fault is retried, and the retry is not struck (unless every request
    // is): the run goes through. Otherwise the Kth download to reach the server (the files
    // and the packages' archives come up to four at once, so which one is not told) breaks,
    // and no program file changes: the version is swapped only once every file is in hand.
    const bool sobrevive = falha != "status/404" && k > 1;
    const bool falhou = k <= kArquivos + 3 && !sobrevive;
    if (!falhou) {
      for (int i = 1; i <= kArquivos; ++i) esperado[i] = "novo";
    }
    const std::string texto = caixa.texto;
    if (k <= kArquivos + 3) ++falhasInjetadas;
    if (falhou) {
      EXPECT_EQ(caixa.titulo, "Erro ao baixar arquivos...") << rodada;
      EXPECT_EQ(caixa.icone, TIconeMensagem::Aviso) << rodada;
      EXPECT_EQ(texto.rfind("Erro ao baixar ", 0), 0u) << rodada << ": " << texto;
      EXPECT_NE(texto.find(" = Erro ao baixar \""), std::string::npos) << rodada << ": " << texto;
      EXPECT_EQ(texto.find(".atualizando"), std::string::npos) << rodada << ": " << texto;
    } else {
      EXPECT_EQ(texto, "Arquivos atualizados com sucesso!") << rodada;
    }

    for (int i = 1; i <= kArquivos; ++i) {
      const std::string arquivo = Programa(Nome(i));
      if (!fs::exists(arquivo)) {
        ++arquivosPerdidos;
        ADD_FAILURE() << rodada << ": " << Nome(i) << " is gone";
        continue;
      }
      const std::string bytes = ReadFile(arquivo);
      EXPECT_TRUE(bytes == Conteudo(esperado[i], i))
          << rodada << ": " << Nome(i) << " holds \"" << PrimeiraLinha(bytes) << "\", "
          << bytes.size() << " bytes; expected " << esperado[i];
      const std::string backup = Programa(FDia + "_" + Nome(i));
      if (fs::exists(backup)) {
        const std::string guardado = ReadFile(backup);
        EXPECT_TRUE(guardado == Conteudo("velho", i) || guardado == Conteudo("novo", i))
            << rodada << ": backup of " << Nome(i) << " holds \"" << PrimeiraLinha(guardado)
            << "\", " << guardado.size() << " bytes";
      }
    }
    EsperarSemRestos(rodada);
  }

  // With the server mended, one run brings every file up.
  const TMensagemGravada caixa = Executar(nginx::BaseUrl() + "/" + FPrefixoWeb);
  EXPECT_EQ(caixa.texto, "Arquivos atualizados com sucesso!");
  for (int i = 1; i <= kArquivos; ++i) {
    EXPECT_TRUE(ReadFile(Programa(Nome(i))) == Conteudo("novo", i)) << Nome(i);
  }
  EXPECT_EQ(ReadFile(Programa("a.dll")), "dll nova");
  EsperarSemRestos("final");
  std::cout << "[ campaign ] " << rodadas + 1 << " runs, " << falhasInjetadas
            << " injected faults, " << arquivosPerdidos << " files lost\n";
  RecordProperty("runs", rodadas + 1);
  RecordProperty("injected_faults", falhasInjetadas);
  RecordProperty("files_lost", arquivosPerdidos);
}

}  // namespace
