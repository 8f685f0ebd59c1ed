// The version box and the options menu over a real bucket.
#include <gtest/gtest.h>

#include <QAction>
#include <QLineEdit>
#include <QTest>

#include "CatalogoDeTeste.h"
#include "TempFolder.h"
#include "update/Transacao.h"

namespace {

struct TCasoCatalogo {
  const char* nome;
  std::vector<std::string> chaves;  // a key given twice is stored in two versions
  QStringList versoes;              // entries of the version box after start-up
  int escolha;                      // entry chosen; -1: the reload button before any choice
  QStringList opcoes;               // the menu then, the separator as "-"
};

const QStringList kFixas{"-",
                         "Versão completa",
                         "Atualizar Schemas",
                         "Atualizar DLL",
                         "Atualizar Relatorios",
                         "Restaurar versão anterior"};

std::ostream& operator<<(std::ostream& pSaida, const TCasoCatalogo& pCaso) {
  return pSaida << pCaso.nome;
}

class Catalogo : public ::testing::TestWithParam<TCasoCatalogo> {};

TEST_P(Catalogo, VersoesEOpcoes) {
  const TCasoCatalogo& caso = GetParam();
  TBaldeDeTeste balde(caso.nome, caso.chaves);

  TJanelaCatalogo t(balde.Configuracoes());
  EXPECT_EQ(t.Versoes(), caso.versoes);
  EXPECT_FALSE(t.janela->cbbPasta->isEditable());
  EXPECT_TRUE(t.janela->cbbPasta->currentText().isEmpty());

  if (caso.escolha < 0) {
    t.janela->btnRecarregar->click();
    t.Aguardar();
  } else {
    t.Escolher(caso.escolha);
  }
  EXPECT_EQ(t.Opcoes(), caso.opcoes);
  EXPECT_EQ(t.janela->btnOpcoes->menu(), t.janela->popListaS3);
  EXPECT_TRUE(t.caixas.caixas.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Tabela, Catalogo,
    ::testing::Values(
        TCasoCatalogo{
            "pastas",
            {"20.1/VEK.exe", "PADRAO/VEK.exe", "exe/VEK.exe", "instalacao/dll.zip", "trunk/a.txt"},
            {"PADRAO", "20.1"},
            1,
            QStringList{"VEK.exe"} + kFixas},
        TCasoCatalogo{"vazio", {}, {"PADRAO"}, 0, kFixas},
        TCasoCatalogo{"ultima",
                      {"20.5exe/VEK.exe", "exe/Novo.exe"},
                      {"PADRAO", "20.5exe (Última Versão)"},
                      1,
                      // the folder "exe" is listed: the text "exe/" may stand anywhere
                      QStringList{"20.5VEK.exe", "Novo.exe"} + kFixas},
        TCasoCatalogo{"padrao",
                      {"PADRAO/", "PADRAO/VEK.exe", "PADRAO/util/x.dll", "trunk/PADRAO/y.zip"},
                      {"PADRAO"},
                      0,
                      QStringList{"VEK.exe", "util/x.dll", "trunk/y.zip"} + kFixas},
        TCasoCatalogo{"duas-versoes",
                      {"PADRAO/VEK.exe", "PADRAO/VEK.exe"},
                      {"PADRAO"},
                      0,
                      QStringList{"VEK.exe"} + kFixas},
        TCasoCatalogo{"recarregar",
                      {"20.1/a.dll", "PADRAO/VEK.exe"},
                      {"PADRAO", "20.1"},
                      -1,
                      QStringList{"20.1a.dll", "PADRAOVEK.exe"} + kFixas},
        TCasoCatalogo{"contida",
                      {"120.1/a.exe", "20.1/b.exe"},
                      {"PADRAO", "120.1", "20.1"},
                      2,
                      // "120.1/a.exe" holds "20.1/" too
                      QStringList{"1a.exe", "b.exe"} + kFixas}),
    [](const ::testing::TestParamInfo<TCasoCatalogo>& pInfo) {
      std::string nome = pInfo.param.nome;
      for (char& c : nome) {
        if (c == '-') c = '_';
      }
      return nome;
    });

}  // namespace

// A key with "&" shows it literally and runs exactly that key, never another file.
TEST(CatalogoOpcao, ItemComEComercialRodaAChaveQueMostra) {
  TBaldeDeTeste balde("ecomercial", {"PADRAO/Orvanta&ERP.exe", "PADRAO/OrvantaERP.exe"});
  TJanelaCatalogo t(balde.Configuracoes());
  t.Escolher(0);
  ASSERT_EQ(t.Opcoes(), (QStringList{"Orvanta&ERP.exe", "OrvantaERP.exe"} + kFixas));
  QAction* item = t.janela->popListaS3->actions()[0];
  EXPECT_EQ(item->text(), "Orvanta&&ERP.exe");  // no accelerator mark
  item->trigger();
  t.Aguardar();
  ASSERT_EQ(t.caixas.caixas.size(), 1u);
  EXPECT_EQ(t.caixas.caixas[0].titulo, "Erro ao baixar arquivos...");
  EXPECT_TRUE(ComecaCom(t.caixas.caixas[0].texto, "Erro ao baixar Orvanta&ERP.exe = "))
      << t.caixas.caixas[0].texto;
}

// A folder marker key names no file: it gives no item, so no click runs the whole version.
TEST(CatalogoOpcao, MarcadorDePastaNaoViraItem) {
  TBaldeDeTeste balde("marcador", {"PADRAO/", "PADRAO/VEK.exe", "PADRAO/util/"});
  TJanelaCatalogo t(balde.Configuracoes());
  t.Escolher(0);
  EXPECT_EQ(t.Opcoes(), QStringList{"VEK.exe"} + kFixas);
}

TEST(CatalogoOpcao, PacotesPedemSuaPalavra) {
  TBaldeDeTeste balde("pacotes", {});
  TJanelaCatalogo t(balde.Configuracoes());
  t.Escolher(0);
  const QList<QAction*> itens = t.janela->popListaS3->actions();
  ASSERT_EQ(itens.size(), 6);
  const char* arquivos[] = {"schemas.zip", "dll.zip", "relatorios.zip"};
  for (int i = 0; i < 3; ++i) {
    itens[i + 2]->trigger();
    t.Aguardar();
    ASSERT_EQ(t.caixas.caixas.size(), static_cast<size_t>(i + 1));
    EXPECT_TRUE(ComecaCom(t.caixas.caixas.back().texto,
                          std::string("Erro ao baixar ") + arquivos[i] + " = "))
        << t.caixas.caixas.back().texto;
  }
}

// "Versão completa" is in every version's menu, with or without a folder marker, and asks
// before anything changes: "Nao" shows nothing more.
TEST(CatalogoOpcao, VersaoCompletaPerguntaAntes) {
  TBaldeDeTeste balde("completa", {"PADRAO/VEK.exe"});
  TJanelaCatalogo t(balde.Configuracoes());
  t.Escolher(0);
  QAction* completa = nullptr;
  for (QAction* item : t.janela->popListaS3->actions()) {
    if (item->text() == "Versão completa") completa = item;
  }
  ASSERT_NE(completa, nullptr) << t.Opcoes().join("|").toStdString();
  t.caixas.resposta = false;
  completa->trigger();
  t.Aguardar();
  ASSERT_EQ(t.caixas.perguntas.size(), 1u);
  EXPECT_EQ(t.caixas.perguntas[0].titulo, "Versão completa");
  EXPECT_TRUE(ComecaCom(t.caixas.perguntas[0].texto, "Atualizar a versão completa PADRAO?"))
      << t.caixas.perguntas[0].texto;
  EXPECT_TRUE(t.caixas.caixas.empty());
}

// A refused listing is a failure, never a catalogue of "PADRAO" alone: the box turns
// editable and silent, and a key listing shows the cause.
TEST(CatalogoFalhas, ListagemRecusadaTornaACaixaEditavelEMostraACausaNaEscolha) {
  TBaldeDeTeste balde("recusada", {"20.1/VEK.exe"});
  TConfiguracoes config = balde.Configuracoes();
  config.armazenamento.secretAccessKey = "outraChaveSecretaQueNaoConfere0000000000";
  TJanelaCatalogo t(config);
  EXPECT_TRUE(t.Versoes().isEmpty());
  ASSERT_TRUE(t.janela->cbbPasta->isEditable());
  EXPECT_TRUE(t.caixas.caixas.empty());
  QTest::keyClicks(t.janela->cbbPasta->lineEdit(), "2");
  t.Aguardar();
  ASSERT_EQ(t.caixas.caixas.size(), 1u);
  EXPECT_EQ(t.caixas.caixas[0].texto,
            "Erro ao Carregar Lista!\r\n403 Forbidden (SignatureDoesNotMatch)");
}

TEST(CatalogoFalhas, SemRedeACaixaViraEditavelEAEscolhaMostraAFalha) {
  TJanelaCatalogo t(ConfiguracoesSemServidor());
  EXPECT_TRUE(t.Versoes().isEmpty());
  ASSERT_TRUE(t.janela->cbbPasta->isEditable());
  EXPECT_TRUE(t.caixas.caixas.empty());

  QTest::keyClicks(t.janela->cbbPasta->lineEdit(), "P");
  t.Aguardar();
  ASSERT_EQ(t.caixas.caixas.size(), 1u);
  const TMensagemGravada& caixa = t.caixas.caixas[0];
  EXPECT_EQ(caixa.titulo, "Atualizador");
  EXPECT_EQ(caixa.icone, TIconeMensagem::Erro);
  EXPECT_TRUE(ComecaCom(caixa.texto, "Erro ao Carregar Lista!\r\n")) << caixa.texto;
  EXPECT_GT(caixa.texto.size(), std::string("Erro ao Carregar Lista!\r\n").size());
  EXPECT_EQ(t.janela->btnOpcoes->menu(), nullptr);
  EXPECT_TRUE(t.janela->popListaS3->actions().isEmpty());
}

TEST(CatalogoFalhas, CadaTeclaNaCaixaEditavelRecarregaAsOpcoes) {
  TBaldeDeTeste balde("teclas", {"P/um", "PA/dois", "exe/tres.exe"});
  TJanelaCatalogo t(ConfiguracoesSemServidor());
  ASSERT_TRUE(t.janela->cbbPasta->isEditable());
  // The store answers from now on.
  t.janela->DefinirArmazenamento(
      std::make_unique<TArmazenamentoS3>(balde.Configuracoes().armazenamento));

  // One key at a time, the menu read once its listing is in.
  std::vector<QStringList> menus;
  for (const char* tecla : {"P", "A"}) {
    QTest::keyClicks(t.janela->cbbPasta->lineEdit(), tecla);
    t.Aguardar();
    menus.push_back(t.Opcoes());
  }
  EXPECT_EQ(menus[0], QStringList{"um"} + kFixas);
  EXPECT_EQ(menus[1], QStringList{"dois"} + kFixas);

  // Typed faster than the store answers: the box keeps the keyboard during each listing and
  // the menu follows the last text.
  t.janela->cbbPasta->lineEdit()->clear();
  t.janela->cbbPasta->lineEdit()->setFocus();
  QTest::keyClicks(t.janela->cbbPasta->lineEdit(), "Exemplo");
  EXPECT_EQ(t.janela->cbbPasta->currentText(), "Exemplo");
  t.Aguardar();
  EXPECT_EQ(t.Opcoes(), QStringList{"tres.exe"} + kFixas);
  EXPECT_TRUE(t.caixas.caixas.empty());
}

TEST(CatalogoFalhas, FalhaNaListagemDeChavesMantemOMenu) {
  TBaldeDeTeste balde("mantem", {"PADRAO/VEK.exe"});
  TJanelaCatalogo t(balde.Configuracoes());
  t.Escolher(0);
  const QStringList antes = t.Opcoes();
  const std::vector<std::string> chavesAntes = t.janela->FListaArquivos;

  t.janela->DefinirArmazenamento(
      std::make_unique<TArmazenamentoS3>(ConfiguracoesSemServidor().armazenamento));
  t.janela->btnRecarregar->click();
  t.Aguardar();
  ASSERT_EQ(t.caixas.caixas.size(), 1u);
  EXPECT_TRUE(ComecaCom(t.caixas.caixas[0].texto, "Erro ao Carregar Lista!\r\n"));
  EXPECT_EQ(t.Opcoes(), antes);
  EXPECT_EQ(t.janela->FListaArquivos, chavesAntes);
  EXPECT_EQ(t.janela->btnOpcoes->menu(), t.janela->popListaS3);
}

TEST(CatalogoPaginas, VoltarAPaginaComVersaoEscolhidaRecarrega) {
  TBaldeDeTeste balde("paginas", {"PADRAO/VEK.exe"});
  TJanelaCatalogo t(balde.Configuracoes());
  // Without a version chosen the return to the page does nothing.
  t.janela->pgcPrincipal->setCurrentWidget(t.janela->tbsLOG);
  t.janela->pgcPrincipal->setCurrentWidget(t.janela->tbsFuncoes);
  EXPECT_TRUE(t.Opcoes().isEmpty());

  t.Escolher(0);
  balde.Dispor({"PADRAO/VEK.exe", "PADRAO/Novo.exe"});
  t.janela->pgcPrincipal->setCurrentWidget(t.janela->tbsLOG);
  EXPECT_EQ(t.Opcoes(), QStringList{"VEK.exe"} + kFixas);
  t.janela->pgcPrincipal->setCurrentWidget(t.janela->tbsFuncoes);
  t.Aguardar();
  EXPECT_EQ(t.Opcoes(), (QStringList{"Novo.exe", "VEK.exe"} + kFixas));
  EXPECT_TRUE(t.caixas.caixas.empty());
}

// The menu's last item asks before it runs: "Nao" changes nothing, "Sim" puts the files of
// the last update back and names them.
TEST(CatalogoOpcao, RestaurarVersaoAnteriorPerguntaAntes) {
  TBaldeDeTeste balde("restaurar", {});
  TJanelaCatalogo t(balde.Configuracoes());
  const std::string exe = t.pasta.path().toStdString() + "/VEK/exe/";
  WriteFile(exe + "A.exe", "velho");
  WriteFile(exe + ".atualizando/A.exe", "novo");
  transacao::Trocar(exe, {{"A.exe", ".atualizando/A.exe", "20261215_A.exe"}});
  t.Escolher(0);
  QAction* restaurar = t.janela->popListaS3->actions().back();
  ASSERT_EQ(restaurar->text(), "Restaurar versão anterior");

  t.caixas.resposta = false;
  restaurar->trigger();
  t.Aguardar();
  ASSERT_EQ(t.caixas.perguntas.size(), 1u);
  EXPECT_NE(t.caixas.perguntas[0].texto.find("\nA.exe"), std::string::npos)
      << t.caixas.perguntas[0].texto;
  EXPECT_TRUE(t.caixas.caixas.empty());
  EXPECT_EQ(ReadFile(exe + "A.exe"), "novo");

  t.caixas.resposta = true;
  restaurar->trigger();
  t.Aguardar();
  ASSERT_EQ(t.caixas.caixas.size(), 1u);
  EXPECT_EQ(t.caixas.caixas[0].texto, "Versão anterior restaurada com sucesso!");
  EXPECT_EQ(ReadFile(exe + "A.exe"), "velho");
  EXPECT_NE(t.janela->memLog->toPlainText().indexOf("RESTAURADO: "), -1);
}
