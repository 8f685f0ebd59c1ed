#pragma once
// What the tests of the update run share, whichever servers stand behind it: the program
// folder <tmp>/VEK/exe/, a clock that stands still at the moment the test starts (so the
// dated names are known), the release files a test publishes, and the boxes a run shows.
// AtualizacaoTeste.h puts the test radosgw and nginx behind it, AtualizacaoEmMemoria.h the
// bucket and web server in memory.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "RelatoresGravados.h"
#include "TempFolder.h"
#include "Zip.h"
#include "platform/Clock.h"
#include "update/Atualizacao.h"
#include "update/Catalogo.h"
#include "update/Opcao.h"

// The titles of the failure boxes of an update run, by the step that failed.
inline const char* const kFalhaDownload = "Erro ao baixar arquivos...";
inline const char* const kFalhaLista = "Erro ao conferir a lista de arquivos...";
inline const char* const kFalhaTroca = "Erro ao atualizar arquivos...";
inline const char* const kFalhaPacote = "Erro ao instalar pacotes...";
inline const char* const kFalhaConferencia = "Erro ao conferir a publicação...";

class AtualizacaoBase : public ::testing::Test {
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
    config.arquivoSequencia = tmp.Path("atualizador.sequencia");
  }

  void TearDown() override {
    FAtualizacao.reset();
    FConfig.reset();
    FHome.reset();
    platform::clock::SetForTests(std::nullopt);
  }

  // The bucket the run lists, and how its downloads travel.
  virtual IArmazenamento& Armazenamento() = 0;
  virtual std::shared_ptr<http::ITransport> Transporte() { return http::CurlTransport(); }
  // Puts a file on the web server at `pRelativo` (folder and name), or takes it away.
  virtual void Servir(const std::string& pRelativo, const std::string& pConteudo) = 0;
  virtual void Retirar(const std::string& pRelativo) = 0;
  // Lays out the bucket before each run.
  virtual void AntesDeExecutar() {}

  // The run as the window starts it: program folder <tmp>/VEK/exe/, system folder <tmp>/VEK/,
  // installation folder the working folder <tmp>/VEK/exe/.
  TAtualizacao& Atualizacao() {
    if (!FAtualizacao) {
      FAtualizacao = std::make_unique<TAtualizacao>(
          config, Armazenamento(), relatos.relatores,
          TPastasAtualizacao{Programa(""), Programa(""), tmp.Path("VEK/"), Programa("")},
          Transporte());
    }
    return *FAtualizacao;
  }

  // The installation reserved as the session reserves it: the lock, then what a killed run
  // left settled under it.
  std::unique_ptr<TTravaInstalacao> Reservar() {
    std::unique_ptr<TTravaInstalacao> trava = TTravaInstalacao::Tentar(Programa(""));
    if (!trava) throw std::runtime_error("instalação em uso");
    RecuperarTrocaInterrompida(*trava, Programa(""), relatos.log);
    return trava;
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

  // Runs the option and returns every box shown.
  std::vector<TMensagemGravada> Executar(const std::string& pOpcao) {
    AntesDeExecutar();
    TAtualizacao& atualizacao = Atualizacao();
    relatos.mensagens.caixas.clear();
    atualizacao.ExecutarOpcao(*Reservar(), TOpcao::DoArgumento(pOpcao), PastaVersao(versao));
    return relatos.mensagens.caixas;
  }

  // Whether an entry of the operation log holds `pParte`.
  bool NoLog(const std::string& pParte) const {
    for (const std::string& linha : relatos.log.linhas) {
      if (linha.find(pParte) != std::string::npos) return true;
    }
    return false;
  }

  void EsperarSucesso(const std::vector<TMensagemGravada>& pCaixas) {
    ASSERT_EQ(pCaixas.size(), 1u);
    EXPECT_EQ(pCaixas[0].titulo, "Mensagem do Atualizador");
    EXPECT_EQ(pCaixas[0].texto, "Arquivos atualizados com sucesso!");
    EXPECT_EQ(pCaixas[0].icone, TIconeMensagem::Informacao);
    EXPECT_EQ(pCaixas[0].dono, TDonoMensagem::Janela);
  }

  // The box titles the step that failed: a download unless told.
  std::string EsperarFalha(const std::vector<TMensagemGravada>& pCaixas,
                           const std::string& pTitulo = kFalhaDownload) {
    EXPECT_EQ(pCaixas.size(), 1u);
    if (pCaixas.empty()) return {};
    EXPECT_EQ(pCaixas[0].titulo, pTitulo);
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
  std::unique_ptr<ScopedEnv> FHome, FConfig;
  std::unique_ptr<TAtualizacao> FAtualizacao;
};
