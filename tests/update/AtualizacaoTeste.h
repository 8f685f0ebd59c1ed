#pragma once
// An update run whose program folder is <tmp>/VEK/exe/, whose listings come from the test
// radosgw and whose downloads come from the test nginx, which serves the bucket's bytes. The clock
// stands still at the moment the test starts (the store refuses requests signed far from its own
// time), so the dated names are known.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Nginx.h"
#include "Radosgw.h"
#include "RelatoresGravados.h"
#include "ReleaseWeb.h"
#include "TempFolder.h"
#include "Zip.h"
#include "platform/Clock.h"
#include "update/Atualizacao.h"
#include "update/Catalogo.h"
#include "update/Ganchos.h"

class AtualizacaoTeste : public ::testing::Test {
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

    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string nome = std::string(info->test_suite_name()) + "_" + info->name();
    for (char& c : nome) {
      if (c == '/') c = '_';
    }
    FPrefixoWeb = "atualizacao/" + nome;
    // A name with "exe" in it would select the folder "exe".
    const std::string numero = std::to_string(std::hash<std::string>()(nome) % 1000000007);
    versao = "20.atualizacao-" + numero;
    FBalde = "atualizacao-" + numero;
    std::filesystem::remove_all(nginx::WwwRoot() + "/" + FPrefixoWeb);
    std::filesystem::create_directories(Programa(""));

    config.armazenamento = radosgw::Settings(FBalde);
    config.armazenamento.caFile = nginx::CaFile();
    config.enderecoRelease = nginx::BaseUrl() + "/" + FPrefixoWeb;
    config.arquivoSequencia = tmp.Path("atualizador.sequencia");
  }

  void TearDown() override {
    FAtualizacao.reset();
    FConfig.reset();
    FHome.reset();
    platform::clock::SetForTests(std::nullopt);
    std::filesystem::remove_all(nginx::WwwRoot() + "/" + FPrefixoWeb);
  }

  // The run as the window starts it: program folder <tmp>/VEK/exe/, system folder <tmp>/VEK/,
  // installation folder the working folder <tmp>/VEK/exe/.
  TAtualizacao& Atualizacao() {
    if (!FAtualizacao) {
      FArmazenamento = std::make_unique<TArmazenamentoS3>(config.armazenamento);
      FArmazenamento->DefinirGanchos(GanchosArmazenamento(relatos.relatores), config.tentativas);
      FAtualizacao = std::make_unique<TAtualizacao>(
          config, *FArmazenamento, relatos.relatores,
          TPastasAtualizacao{Programa(""), Programa(""), tmp.Path("VEK/"), Programa("")});
    }
    return *FAtualizacao;
  }

  // A path in the program folder.
  std::string Programa(const std::string& pNome) const { return tmp.Path("VEK/exe/" + pNome); }

  // Puts a release file of the version on the web server.
  void Publicar(const std::string& pNome, const std::string& pConteudo) {
    nginx::PutFile(FPrefixoWeb + "/" + versao + "/" + pNome, pConteudo);
  }
  void Despublicar(const std::string& pNome) {
    std::filesystem::remove(nginx::WwwRoot() + "/" + FPrefixoWeb + "/" + versao + "/" + pNome);
  }
  void DespublicarInstalacao(const std::string& pArquivo) {
    std::filesystem::remove(nginx::WwwRoot() + "/" + FPrefixoWeb + "/instalacao/" + pArquivo);
  }
  // Puts a package (made now) or another file of the "instalacao" folder on the web server.
  void PublicarPacote(const std::string& pArquivo, const std::vector<TEntradaZip>& pEntradas) {
    const std::string zip = tmp.Path("zips/" + pArquivo);
    std::filesystem::create_directories(tmp.Path("zips"));
    CriarZip(zip, pEntradas);
    PublicarInstalacao(pArquivo, ReadFile(zip));
  }
  void PublicarInstalacao(const std::string& pArquivo, const std::string& pConteudo) {
    nginx::PutFile(FPrefixoWeb + "/instalacao/" + pArquivo, pConteudo);
  }
  void PublicarTresPacotes() {
    PublicarPacote("dll.zip", {{"a.dll", "dll nova"}});
    PublicarPacote("schemas.zip", {{"script/schema.sql", "create table"}});
    PublicarPacote("relatorios.zip", {{"relatorios/r.fr3", "relatorio"}});
  }
  // Lists these names under the version folder of the test's bucket, besides what the web
  // server serves.
  void Listar(const std::vector<std::string>& pNomes) {
    for (const std::string& nome : pNomes)
      FListados.push_back(radosgw::Put(versao + "/" + nome, "x"));
  }
  // The next runs list only what the web server serves and what is listed from now on.
  void EsquecerListados() { FListados.clear(); }
  // Changes a file on the web server alone: the bucket keeps what it holds.
  void Adulterar(const std::string& pRelativo, const std::string& pConteudo) {
    if (FEspelhar) Espelhar();
    nginx::PutFile(FPrefixoWeb + "/" + pRelativo, pConteudo);
  }
  // The bucket now holds what the web server serves; the runs keep the bucket as it is from
  // now on (a signed manifest stays).
  void Espelhar() {
    releaseweb::EspelharNoBalde(FBalde, FPrefixoWeb, FListados);
    FEspelhar = false;
  }
  const std::string& PrefixoWeb() const { return FPrefixoWeb; }
  const std::string& Balde() const { return FBalde; }

  // Runs the option and returns every box shown.
  std::vector<TMensagemGravada> Executar(const std::string& pOpcao) {
    if (FEspelhar) releaseweb::EspelharNoBalde(FBalde, FPrefixoWeb, FListados);
    TAtualizacao& atualizacao = Atualizacao();
    relatos.mensagens.caixas.clear();
    atualizacao.ExecutarOpcao(TOpcao::DoArgumento(pOpcao), PastaVersao(versao));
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
  std::string versao;

 private:
  std::string FPrefixoWeb;
  std::string FBalde;
  std::vector<radosgw::TStep> FListados;
  bool FEspelhar = true;
  std::unique_ptr<ScopedEnv> FHome, FConfig;
  std::unique_ptr<TArmazenamentoS3> FArmazenamento;
  std::unique_ptr<TAtualizacao> FAtualizacao;
};
