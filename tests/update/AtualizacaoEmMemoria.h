#pragma once
// The update run of AtualizacaoTeste.h with the bucket and the web server in memory
// (tests/fixtures/FakeRelease.h): the same program folder <tmp>/VEK/exe/, the same helpers,
// no server. The web serves what the test publishes at once; the bucket holds, at each run,
// what the web serves plus the names the test lists, as the servers' fixture mirrors them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "FakeRelease.h"
#include "RelatoresGravados.h"
#include "TempFolder.h"
#include "Zip.h"
#include "platform/Clock.h"
#include "update/Atualizacao.h"

class AtualizacaoEmMemoria : public ::testing::Test {
 protected:
  std::string kDia, kMinuto;

  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    platform::clock::SetForTests(platform::clock::Now());
    kDia = platform::clock::FormatLocal("%Y%m%d");
    kMinuto = platform::clock::FormatLocal("%Y%m%d%H%M");
    FHome = std::make_unique<ScopedEnv>("HOME", tmp.Path("home"));
    // No user-dirs file there: the desktop is $HOME/Desktop.
    FConfig = std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", tmp.Path("config"));
    std::filesystem::create_directories(Programa(""));
    versao = "20.atualizacao";
    config.enderecoRelease = TReleaseFalsa::kEnderecoRelease;
    config.siteDownload = TReleaseFalsa::kSiteDownload;
    config.arquivoSequencia = tmp.Path("atualizador.sequencia");
    // Retries as in the program, without its waits.
    config.tentativas.delaysMs = {1};
    config.tentativas.jitter = 0;
  }

  void TearDown() override {
    FAtualizacao.reset();
    FConfig.reset();
    FHome.reset();
    platform::clock::SetForTests(std::nullopt);
  }

  // The run as the window starts it: program folder <tmp>/VEK/exe/, system folder <tmp>/VEK/,
  // installation folder the working folder <tmp>/VEK/exe/.
  TAtualizacao& Atualizacao() {
    if (!FAtualizacao) {
      FAtualizacao = std::make_unique<TAtualizacao>(
          config, release.armazenamento, relatos.relatores,
          TPastasAtualizacao{Programa(""), Programa(""), tmp.Path("VEK/"), Programa("")},
          release.web);
    }
    return *FAtualizacao;
  }

  // A path in the program folder.
  std::string Programa(const std::string& pNome) const { return tmp.Path("VEK/exe/" + pNome); }

  // A release file of the version on the web server.
  void Publicar(const std::string& pNome, const std::string& pConteudo) {
    Servir(versao + "/" + pNome, pConteudo);
  }
  void Despublicar(const std::string& pNome) { Retirar(versao + "/" + pNome); }
  void DespublicarInstalacao(const std::string& pArquivo) { Retirar("instalacao/" + pArquivo); }
  // A package (made now) or another file of the "instalacao" folder on the web server.
  void PublicarPacote(const std::string& pArquivo, const std::vector<TEntradaZip>& pEntradas) {
    const std::string zip = tmp.Path("zips/" + pArquivo);
    std::filesystem::create_directories(tmp.Path("zips"));
    CriarZip(zip, pEntradas);
    PublicarInstalacao(pArquivo, ReadFile(zip));
  }
  void PublicarInstalacao(const std::string& pArquivo, const std::string& pConteudo) {
    Servir("instalacao/" + pArquivo, pConteudo);
  }
  void PublicarTresPacotes() {
    PublicarPacote("dll.zip", {{"a.dll", "dll nova"}});
    PublicarPacote("schemas.zip", {{"script/schema.sql", "create table"}});
    PublicarPacote("relatorios.zip", {{"relatorios/r.fr3", "relatorio"}});
  }
  // Lists these names under the version folder, besides what the web server serves.
  void Listar(const std::vector<std::string>& pNomes) {
    for (const std::string& nome : pNomes) FListados.insert(versao + "/" + nome);
  }
  void EsquecerListados() { FListados.clear(); }

  // Runs the option and returns every box shown.
  std::vector<TMensagemGravada> Executar(const std::string& pOpcao) {
    EspelharNoBalde();
    TAtualizacao& atualizacao = Atualizacao();
    relatos.mensagens.caixas.clear();
    atualizacao.ExecutarOpcao(pOpcao, versao);
    return relatos.mensagens.caixas;
  }

  void EsperarSucesso(const std::vector<TMensagemGravada>& pCaixas) {
    ASSERT_EQ(pCaixas.size(), 1u);
    EXPECT_EQ(pCaixas[0].titulo, "Mensagem do Atualizador");
    EXPECT_EQ(pCaixas[0].texto, "Arquivos atualizados com sucesso!");
    EXPECT_EQ(pCaixas[0].icone, TIconeMensagem::Informacao);
    EXPECT_EQ(pCaixas[0].dono, TDonoMensagem::Janela);
  }

  std::string EsperarFalha(const std::vector<TMensagemGravada>& pCaixas) {
    EXPECT_EQ(pCaixas.size(), 1u);
    if (pCaixas.empty()) return {};
    EXPECT_EQ(pCaixas[0].titulo, "Erro ao baixar arquivos...");
    EXPECT_EQ(pCaixas[0].icone, TIconeMensagem::Aviso);
    EXPECT_EQ(pCaixas[0].dono, TDonoMensagem::Janela);
    return pCaixas[0].texto;
  }

  // The start of the text of a failed download of a program file.
  std::string FalhaDownload(const std::string& pNome) const {
    return "Erro ao baixar " + pNome + " = Erro ao baixar \"" + Programa(pNome) + "\".\r\n";
  }

  TempFolder tmp;
  TConfiguracoes config;
  TRelatoresGravados relatos;
  TReleaseFalsa release;
  std::string versao;

 private:
  void Servir(const std::string& pChave, const std::string& pConteudo) {
    FWeb[pChave] = pConteudo;
    release.web->Servir(TReleaseFalsa::Url(pChave), pConteudo);
  }
  void Retirar(const std::string& pChave) {
    FWeb.erase(pChave);
    release.web->Retirar(TReleaseFalsa::Url(pChave));
  }
  // The bucket holds what the web serves, and each listed name (with the served bytes, or
  // others when the web does not serve it).
  void EspelharNoBalde() {
    release.armazenamento.objetos.Objetos.clear();
    for (const std::string& chave : FListados) {
      const auto servido = FWeb.find(chave);
      release.SoNoBalde(chave, servido == FWeb.end() ? "x" : servido->second);
    }
    for (const auto& [chave, bytes] : FWeb) release.SoNoBalde(chave, bytes);
  }

  std::map<std::string, std::string> FWeb;
  std::set<std::string> FListados;
  std::unique_ptr<ScopedEnv> FHome, FConfig;
  std::unique_ptr<TAtualizacao> FAtualizacao;
};
