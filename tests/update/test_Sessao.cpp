// The session both views start: its start-up lines, the log's numbering, the catalogue's
// rules, over an in-process listing.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ArmazenamentoFalso.h"
#include "RelatoresGravados.h"
#include "TempFolder.h"
#include "platform/Platform.h"
#include "storage/StorageErrors.h"
#include "update/Sessao.h"
#include "update/Transacao.h"
#include "update/TravaInstalacao.h"

namespace {

constexpr char kSep = platform::kSeparator;

class TSaidaGravada : public ISaidaLog {
 public:
  void MostrarEntrada(const std::string& pEntrada) override { entradas.push_back(pEntrada); }
  std::vector<std::string> entradas;
};

class Sessao : public ::testing::Test {
 protected:
  Sessao() {
    config.logSuporte = tmp.Path("suporte.log");
    ambiente.caminhoExecutavel = Programa("atualizador");
    ambiente.pastaTrabalho = tmp.Path("System32");
  }

  TSessao& Nova() {
    sessao =
        std::make_unique<TSessao>(config, ambiente, TVisao{caixas, saida, progresso, {}, nullptr});
    auto falso = std::make_unique<TArmazenamentoFalso>();
    armazenamento = falso.get();
    sessao->DefinirArmazenamento(std::move(falso));
    return *sessao;
  }
  std::string Programa(const std::string& pNome) const {
    return tmp.Path("VEK") + kSep + "exe" + kSep + pNome;
  }

  TempFolder tmp;
  TConfiguracoes config;
  TAmbiente ambiente;
  TMensagensGravadas caixas;
  TSaidaGravada saida;
  TProgressoGravado progresso;
  std::unique_ptr<TSessao> sessao;
  TArmazenamentoFalso* armazenamento = nullptr;
};

}  // namespace

// The window names no installation folder (its box shows it); the command line names the one
// it uses. Otherwise the lines are the same.
TEST_F(Sessao, LinhasDoInicioDaJanelaEDaLinhaDeComando) {
  const std::string script = tmp.Path("VEK") + kSep + "exe" + kSep + "script" + kSep;
  const std::vector<std::string> comuns{"1 - SETADO A PASTA PADRAO DE SCRIPT: " + script,
                                        "2 - VERIFICADO O SISTEMA OPERACIONAL 64 / 32 BITS"};
  Nova().Iniciar();
  EXPECT_EQ(saida.entradas, comuns);
  EXPECT_EQ(sessao->PastaInstalacao(), Programa(""));
  EXPECT_EQ(sessao->Pastas().schemas, tmp.Path("VEK") + kSep + "exe" + kSep);
  EXPECT_EQ(sessao->Pastas().relatorios, tmp.Path("VEK") + kSep);

  saida.entradas.clear();
  Nova().Iniciar(std::string());
  std::vector<std::string> linhaDeComando = comuns;
  linhaDeComando.push_back("3 - PASTA DE INSTALAÇÃO: " + Programa(""));
  EXPECT_EQ(saida.entradas, linhaDeComando);
  // Each start numbers from 1 again, and the support log keeps every entry.
  saida.entradas.clear();
  sessao->Iniciar();
  sessao->AdicionarLog("depois");
  EXPECT_EQ(saida.entradas.back(), "3 - depois");
  const std::string suporte = ReadFile(config.logSuporte);
  EXPECT_NE(suporte.find("; instalacao: " + Programa("")), std::string::npos) << suporte;
  EXPECT_NE(suporte.find(" 3 - depois"), std::string::npos) << suporte;
}

TEST_F(Sessao, UmaPastaDeInstalacaoQueNaoExisteParaDepoisDasDuasPrimeirasLinhas) {
  Nova();
  try {
    sessao->Iniciar(std::string("nao-existe"));
    ADD_FAILURE() << "a missing installation folder passed";
  } catch (const std::runtime_error& erro) {
    EXPECT_EQ(std::string(erro.what()), "Pasta de instalação não encontrada: nao-existe");
  }
  EXPECT_EQ(saida.entradas.size(), 2u);
  // The support log names the folder asked for.
  EXPECT_NE(ReadFile(config.logSuporte).find("; instalacao: nao-existe"), std::string::npos);
}

// What the settings file holds that the program does not know reaches the log page and the
// support log among the start-up lines; the start goes on.
TEST_F(Sessao, ChavesDesconhecidasDoArquivoSaoEntradasDoInicio) {
  WriteFile(tmp.Path("atualizador.ini"), "[release]\npublickey=AAAA\n[relase]\n");
  config.avisos = LerConfiguracoes(tmp.Path("atualizador.ini")).avisos;
  ASSERT_EQ(config.avisos.size(), 2u);
  Nova().Iniciar(std::string());
  ASSERT_EQ(saida.entradas.size(), 5u);
  EXPECT_EQ(saida.entradas[2], "3 - " + config.avisos[0]);
  EXPECT_EQ(saida.entradas[3], "4 - " + config.avisos[1]);
  EXPECT_EQ(saida.entradas[4], "5 - PASTA DE INSTALAÇÃO: " + Programa(""));
  const std::string suporte = ReadFile(config.logSuporte);
  EXPECT_NE(suporte.find(" 3 - " + config.avisos[0] + "\n"), std::string::npos) << suporte;
}

// The version as the operator chooses it, and the menu the session keeps the keys of.
TEST_F(Sessao, VersaoEscolhidaEOpcoes) {
  Nova();
  armazenamento->chaves = {"20.1/VEK.exe", "20.5exe/", "exe/OrvantaERP.exe", "instalacao/dll.zip"};
  EXPECT_EQ(sessao->CarregarVersoes(),
            (std::vector<std::string>{"PADRAO", "20.1", "20.5exe (Última Versão)"}));
  sessao->EscolherVersao("20.1");
  sessao->EscolherVersao("20.5exe (Última Versão)");
  EXPECT_THROW(sessao->EscolherVersao("20.9"), std::runtime_error);
  EXPECT_THROW(sessao->EscolherVersao("instalacao"), std::runtime_error);

  const std::vector<TItemMenu> itens = sessao->CarregarOpcoes("20.5exe (Última Versão)");
  EXPECT_EQ(itens[0].opcao, TOpcao::Arquivo("OrvantaERP.exe"));
  const std::vector<std::string> chaves{"20.5exe/", "exe/OrvantaERP.exe"};
  EXPECT_EQ(sessao->ListaArquivos(), chaves);

  // The store refuses: any typed version passes (the window's box turned editable), the menu
  // fails with the store's own error kept, and the keys of the last menu stay.
  armazenamento->falha = [] {
    throw EStorageError::FromAnswer(403, "Forbidden", "SignatureDoesNotMatch");
  };
  sessao->EscolherVersao("qualquer texto");
  try {
    sessao->CarregarOpcoes("20.1");
    ADD_FAILURE() << "a refused listing passed";
  } catch (const EFalhaListagem& falha) {
    EXPECT_EQ(std::string(falha.what()),
              "Erro ao Carregar Lista!\r\n403 Forbidden (SignatureDoesNotMatch)");
    const auto* causa = dynamic_cast<const EStorageError*>(&falha.Causa());
    ASSERT_NE(causa, nullptr);
    EXPECT_EQ(causa->StatusCode(), 403);
    EXPECT_EQ(causa->ServiceCode(), "SignatureDoesNotMatch");
  }
  EXPECT_EQ(sessao->ListaArquivos(), chaves);
}

// A support log that cannot be written says so once, as an entry of the operation log: the
// first, since the support log's own first line is written before the others.
TEST_F(Sessao, UmLogDeSuporteQueNaoSeGravaViraUmaEntrada) {
  config.logSuporte = tmp.Path("suporte.log");
  Nova();
  std::filesystem::remove(config.logSuporte);
  std::filesystem::create_directories(config.logSuporte);  // a folder in its place
  sessao->Iniciar();
  ASSERT_EQ(saida.entradas.size(), 3u);
  EXPECT_EQ(saida.entradas[0].rfind(
                "1 - Não foi possível gravar o log de suporte " + config.logSuporte + ": ", 0),
            0u)
      << saida.entradas[0];
  EXPECT_EQ(saida.entradas[2], "3 - VERIFICADO O SISTEMA OPERACIONAL 64 / 32 BITS");
}

// The window's start while a run without a window is half way through its swap: that swap is
// the other run's, and it completes as it would alone.
TEST_F(Sessao, UmaTrocaEmCursoDeOutraExecucaoNaoEDesfeita) {
  TSessao& s = Nova();
  const std::string programa = s.PastaPrograma();
  ASSERT_TRUE(platform::CreateFolders(programa + ".atualizando"));
  WriteFile(programa + "a.exe", "velho a");
  WriteFile(programa + "b.exe", "velho b");
  WriteFile(programa + ".atualizando" + kSep + "a.exe", "novo a");
  WriteFile(programa + ".atualizando" + kSep + "b.exe", "novo b");
  std::unique_ptr<TTravaInstalacao> outraExecucao = TTravaInstalacao::Tentar(programa);
  ASSERT_TRUE(outraExecucao);
  transacao::Trocar(programa,
                    {{"a.exe", ".atualizando/a.exe", "20261215_a.exe"},
                     {"b.exe", ".atualizando/b.exe", "20261215_b.exe"}},
                    [&](size_t pPasso) {
                      if (pPasso == 1) s.RecuperarTrocaInterrompida();
                    });
  EXPECT_EQ(ReadFile(programa + "a.exe"), "novo a");
  EXPECT_EQ(ReadFile(programa + "b.exe"), "novo b");
  EXPECT_EQ(ReadFile(programa + "20261215_b.exe"), "velho b");
  for (const std::string& linha : saida.entradas) {
    EXPECT_EQ(linha.find("TROCA INTERROMPIDA"), std::string::npos) << linha;
  }
  // Once that run has ended, a swap it left is this start's to finish.
  outraExecucao.reset();
  s.RecuperarTrocaInterrompida();
  EXPECT_FALSE(platform::NameExists(programa + transacao::kDiario));
}

// A start that finds the installation in another run's hands changes nothing, says who holds
// it, and the operations refuse at once (the window's way) or after waiting.
TEST_F(Sessao, OutraExecucaoComAInstalacaoNadaMudaEDizQuem) {
  TSessao& s = Nova();
  const std::string programa = s.PastaPrograma();
  ASSERT_TRUE(platform::CreateFolders(programa + ".atualizando"));
  WriteFile(programa + ".atualizando" + kSep + "x.exe", "da outra execução");
  auto outraExecucao = TTravaInstalacao::Tentar(programa);
  ASSERT_TRUE(outraExecucao);
  s.RecuperarTrocaInterrompida();
  ASSERT_EQ(saida.entradas.size(), 1u);
  EXPECT_NE(saida.entradas[0].find("INSTALAÇÃO NÃO VERIFICADA: Outra execução do atualizador"),
            std::string::npos)
      << saida.entradas[0];
  EXPECT_NE(saida.entradas[0].find("(processo "), std::string::npos) << saida.entradas[0];
  EXPECT_EQ(ReadFile(programa + ".atualizando" + kSep + "x.exe"), "da outra execução");
  for (const auto& operacao : std::vector<std::function<void()>>{
           [&] { s.RestaurarVersaoAnterior(false); }, [&] { s.BaixarIBExpert(); },
           [&] { s.ExecutarOpcao("20.1", TOpcao::VersaoInteira()); }}) {
    try {
      operacao();
      ADD_FAILURE() << "ran while another run held the installation";
    } catch (const std::runtime_error& erro) {
      EXPECT_EQ(std::string(erro.what()).rfind("Outra execução do atualizador", 0), 0u)
          << erro.what();
    }
  }
  EXPECT_TRUE(caixas.caixas.empty());
}

// What a killed run left half made goes at the next start that holds the installation; a swap
// no start could settle blocks every change and says which file and why.
TEST_F(Sessao, SobrasVaoEmboraETrocaPendenteBloqueia) {
  TSessao& s = Nova();
  const std::string programa = s.PastaPrograma();
  const std::vector<std::string> sobras = {
      ".atualizando" + std::string(1, kSep) + "a.exe.x1.part",
      ".atualizando-pacotes" + std::string(1, kSep) + "dll.zip",
      std::string(transacao::kDiario) + ".abc123.part",
      std::string(transacao::kAnterior) + ".def456.part"};
  for (const std::string& sobra : sobras) WriteFile(programa + sobra, "meio");
  WriteFile(programa + "a.exe", "programa");
  s.RecuperarTrocaInterrompida();
  for (const std::string& sobra : sobras) EXPECT_FALSE(platform::NameExists(programa + sobra));
  EXPECT_FALSE(platform::NameExists(programa + ".atualizando"));
  EXPECT_FALSE(platform::NameExists(programa + ".atualizando-pacotes"));
  EXPECT_EQ(ReadFile(programa + "a.exe"), "programa");

  // A journal whose file cannot go back (its staging folder is gone, as a held file would
  // refuse): the files stay as they are, and so does the journal.
  WriteFile(programa + "a.exe", "novo");
  WriteFile(programa + "20261215_a.exe", "velho");
  const std::string diario = std::string("ATUALIZADOR TRANSACAO 1\n") +
                             "TROCA\ta.exe\t.atualizando/a.exe\t20261215_a.exe\nTROCADO\t0\n";
  WriteFile(programa + transacao::kDiario, diario);
  saida.entradas.clear();
  s.RecuperarTrocaInterrompida();
  ASSERT_EQ(saida.entradas.size(), 2u);
  EXPECT_NE(saida.entradas[0].find("TROCA INTERROMPIDA NÃO RECUPERADA: a.exe"), std::string::npos)
      << saida.entradas[0];
  EXPECT_NE(saida.entradas[1].find("INSTALAÇÃO NÃO VERIFICADA: A última troca"), std::string::npos)
      << saida.entradas[1];
  try {
    s.RestaurarVersaoAnterior(false);
    ADD_FAILURE() << "changed the installation over a pending swap";
  } catch (const std::runtime_error& erro) {
    EXPECT_NE(std::string(erro.what()).find("a.exe"), std::string::npos) << erro.what();
  }
  EXPECT_EQ(ReadFile(programa + transacao::kDiario), diario);
  EXPECT_EQ(ReadFile(programa + "a.exe"), "novo");
  EXPECT_EQ(ReadFile(programa + "20261215_a.exe"), "velho");
}
