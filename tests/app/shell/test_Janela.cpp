// The window's controls as the operator first sees them.
#include <gtest/gtest.h>

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "JanelaDeTeste.h"
#include "JanelaMostrada.h"
#include "app/TraducaoQt.h"
#include "update/TravaInstalacao.h"

TEST(Janela, PaginasEAbasVisiveis) {
  TJanelaDeTeste t;
  const QTabWidget* paginas = t.janela->pgcPrincipal;
  ASSERT_EQ(paginas->count(), 5);
  const struct {
    QString titulo;
    bool abaVisivel;
  } esperado[] = {{"  Atualizar Sistema", true},
                  {"  Firebird / IBExpert  ", true},
                  {"Padroes", false},
                  {"Firebird", false},
                  {"Log de Operacoes", true}};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(paginas->tabText(i), esperado[i].titulo) << i;
    EXPECT_EQ(paginas->isTabVisible(i), esperado[i].abaVisivel) << i;
  }
  EXPECT_EQ(paginas->currentWidget(), t.janela->tbsFuncoes);
  EXPECT_EQ(paginas->widget(4), t.janela->tbsLOG);
}

TEST(Janela, LegendasETextosIniciais) {
  TJanelaDeTeste t;
  const TfrmPrincipal& j = *t.janela;
  EXPECT_EQ(j.windowTitle(), "Atualizador");
  EXPECT_EQ(j.Label5->text(), "Diretorio Sistema:");
  EXPECT_EQ(j.Label3->text(), "Versao 16/10/2024 - orvanta-interno s3");
  EXPECT_EQ(j.btnFechar->text(), "Fechar");
  EXPECT_EQ(j.lbl1->text(), "Selecione uma versão:");
  EXPECT_EQ(j.btnOpcoes->text(), "Selecione uma opção");
  EXPECT_EQ(j.lblDownload->text(), "Progresso...");
  EXPECT_EQ(j.btnBaixarFB->text(), "Firebird - Baixar e Instalar");
  EXPECT_EQ(j.btnBaixarIBExpert->text(), "Baixar IBExpert");
  EXPECT_EQ(j.Label1->text(), "Caminho da Instalacao:");
  EXPECT_EQ(j.edtCaminhoInstalacao->text(), "C:\\VEK\\");
  EXPECT_EQ(j.rdgSistemaOperacional->title(), "Sistema Operacional");
  EXPECT_EQ(j.rdgSistemaOperacional->ItemIndex(), 0);
  EXPECT_EQ(j.Label2->text(), "Migrar FB 2.5 para 3.0, Caminho bando de dados:");
  EXPECT_EQ(j.edtCaminhoBD->text(), "C:\\VEK\\DADOS\\BANCO.FDB");
  EXPECT_EQ(j.Button2->text(), "Migrar");
  EXPECT_EQ(j.chkInstalarFB->text(), "Instalar FB 3.0");
  EXPECT_FALSE(j.chkInstalarFB->isChecked());
  EXPECT_TRUE(j.cbbPasta->currentText().isEmpty());
  EXPECT_FALSE(j.cbbPasta->isEditable());
  EXPECT_TRUE(j.memLog->toPlainText().isEmpty());
  EXPECT_TRUE(j.memLog->isReadOnly());
  EXPECT_EQ(j.btnOpcoes->toolTip(),
            "ATUALIZAR O VEK, NESSE MODO O ATUALIZAR DEVE ESTAR NA PASTA RAIZ DO SISTEMA");
}

TEST(Janela, ProgressoEscondidoEBotaoDeOpcoesSemMenu) {
  TJanelaDeTeste t;
  t.janela->show();
  EXPECT_TRUE(t.janela->lblDownload->isHidden());
  EXPECT_TRUE(t.janela->pbDownload->isHidden());
  EXPECT_EQ(t.janela->btnOpcoes->popupMode(), QToolButton::MenuButtonPopup);
  EXPECT_EQ(t.janela->btnOpcoes->menu(), nullptr);
  EXPECT_TRUE(t.janela->popListaS3->actions().isEmpty());
}

TEST(Janela, MolduraFixaDeDialogo) {
  TJanelaDeTeste t;
  const TfrmPrincipal& j = *t.janela;
  EXPECT_EQ(j.minimumSize(), QSize(536, 278));
  EXPECT_EQ(j.maximumSize(), QSize(536, 278));
  EXPECT_FALSE(j.windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(j.windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(j.windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_EQ(j.palette().color(QPalette::Window), QColor(Qt::white));
  EXPECT_EQ(j.Label5->font().family(), "Tahoma");
  EXPECT_EQ(j.Label5->font().pixelSize(), 12);
  EXPECT_TRUE(j.Label5->font().bold());
  EXPECT_EQ(j.btnOpcoes->geometry(), QRect(24, 82, 214, 30));
  EXPECT_EQ(j.cbbPasta->geometry(), QRect(24, 30, 336, 22));
}

// A scheduled run updating the installation while the operator opens the window: the
// versions are still listed, and only what would change the installation is refused.
TEST(Janela, OutraExecucaoNaInstalacaoDeixaListarERecusaMudar) {
  TJanelaDeTeste t;
  TfrmPrincipal& j = *t.janela;
  const auto outra = TTravaInstalacao::Tentar(t.pasta.Path());
  ASSERT_TRUE(outra);
  MostrarEAguardarVersoes(j);
  const QStringList linhas = LinhasDoLog(j);
  ASSERT_EQ(linhas.size(), 4) << linhas.join('\n').toStdString();
  // The start changed nothing and says why.
  EXPECT_EQ(linhas[2].toStdString(),
            "3 - INSTALAÇÃO NÃO VERIFICADA: " + TTravaInstalacao::TextoEmUso(j.PastaPrograma()));
  EXPECT_TRUE(linhas[3].startsWith("4 - Não foi possível conectar ao armazenamento"));
  EXPECT_TRUE(t.caixas.caixas.empty());
  EXPECT_FALSE(j.OperacaoEmCurso());

  j.Tratar([&] { j.RestaurarVersaoAnterior(); });
  AguardarOperacao(j);
  ASSERT_EQ(t.caixas.caixas.size(), 1u);
  EXPECT_EQ(t.caixas.caixas[0].texto.rfind(TTravaInstalacao::TextoEmUso(j.PastaPrograma()), 0), 0u);
  EXPECT_FALSE(j.OperacaoEmCurso());
}

TEST(Janela, FecharFechaAJanela) {
  TJanelaDeTeste t;
  t.janela->show();
  ASSERT_TRUE(t.janela->isVisible());
  t.janela->btnFechar->click();
  EXPECT_FALSE(t.janela->isVisible());
}

// Every caption fits its control, on one line, and no control leaves its panel or covers
// another's caption; ctest runs this at 100%, 125% and 150% (QT_SCALE_FACTOR on Linux, the
// display's scaling under Wine).
TEST(Janela, TextosCabemNaEscalaDaTela) {
  TJanelaDeTeste t;
  TfrmPrincipal& j = *t.janela;
  MostrarEAguardarVersoes(j);
  // The scaling under test did reach the window.
  if (const char* escala = std::getenv("ESCALA_ESPERADA")) {
    EXPECT_DOUBLE_EQ(j.devicePixelRatioF(), std::atof(escala));
  }
  for (const QLabel* rotulo :
       {j.Label5, j.Label3, j.lbl1, j.Label1, j.Label2, j.lblVersaoInstalada}) {
    const int largura = rotulo->fontMetrics().horizontalAdvance(rotulo->text());
    EXPECT_LE(largura, rotulo->contentsRect().width()) << rotulo->text().toStdString();
    EXPECT_FALSE(rotulo->wordWrap()) << rotulo->text().toStdString();
    EXPECT_GE(rotulo->x(), 0) << rotulo->text().toStdString();
  }
  for (const QAbstractButton* botao : std::initializer_list<const QAbstractButton*>{
           j.btnFechar, j.btnBaixarFB, j.btnBaixarIBExpert, j.Button2, j.chkInstalarFB,
           j.btnTentarListar}) {
    EXPECT_LE(botao->fontMetrics().horizontalAdvance(botao->text()), botao->width())
        << botao->text().toStdString();
  }
  // The folder box starts after its caption and ends inside the panel.
  EXPECT_GE(j.edtDiretorio->x(), j.Label5->x() + j.Label5->width());
  EXPECT_LE(j.edtDiretorio->geometry().right(), j.Panel1->width() - 1);
  EXPECT_LE(j.Label3->geometry().right(), j.btnFechar->x());
  // The listing's failure sits between the version box and the options, left of the logo.
  ASSERT_TRUE(j.lblFalhaListagem->isVisible());
  EXPECT_GE(j.lblFalhaListagem->y(), j.cbbPasta->geometry().bottom());
  EXPECT_LE(j.lblFalhaListagem->geometry().bottom(), j.btnOpcoes->y());
  EXPECT_LE(j.lblFalhaListagem->geometry().right(), j.JvImage1->x());
  EXPECT_GE(j.btnTentarListar->x(), j.btnRecarregar->geometry().right());
  EXPECT_LE(j.btnTentarListar->geometry().right(), j.grp1->width() - 1);
  // The installed version: the longest a program's line can be fits whole, beside the
  // caption, above the version box and the reload button, inside its group.
  const QLabel* versao = j.lblVersaoInstalada;
  EXPECT_LE(
      versao->fontMetrics().horizontalAdvance("Instalada: OrvantaERP.exe 65535.65535.65535.65535"),
      versao->contentsRect().width());
  const auto naPagina = [&](const QWidget* pControle) {
    return QRect(pControle->mapTo(j.tbsFuncoes, QPoint(0, 0)), pControle->size());
  };
  const std::pair<const char*, const QWidget*> vizinhos[] = {
      {"lbl1", j.lbl1},
      {"cbbPasta", j.cbbPasta},
      {"btnRecarregar", j.btnRecarregar},
      {"btnTentarListar", j.btnTentarListar}};
  for (const auto& [nome, vizinho] : vizinhos) {
    EXPECT_FALSE(naPagina(versao).intersects(naPagina(vizinho))) << nome;
  }
  EXPECT_TRUE(j.grp1->contentsRect().contains(versao->geometry()));
}

// The ERP program in the program folder and its version, beside the version box: shown at
// start, again once an operation (an update) has ended, the new program before the old one.
TEST(Janela, VersaoInstaladaAoLadoDaCaixaDeVersoes) {
  const std::string programa = ReadFile(std::string(TEST_FIXTURES_DIR) + "/pe/versao.exe");
  TJanelaDeTeste t;
  WriteFile(t.pasta / "VEK.exe", ReadFile(std::string(TEST_FIXTURES_DIR) + "/pe/vek32.exe"));
  TfrmPrincipal& j = *t.janela;
  MostrarEAguardarVersoes(j);
  EXPECT_TRUE(j.lblVersaoInstalada->isVisible());
  EXPECT_EQ(j.lblVersaoInstalada->text(), "Instalada: VEK.exe 19.8.0.3");

  ASSERT_TRUE(j.ExecutarOperacao([&] { WriteFile(t.pasta / "OrvantaERP.exe", programa); }));
  AguardarOperacao(j);
  EXPECT_EQ(j.lblVersaoInstalada->text(), "Instalada: OrvantaERP.exe 20.2.0.15");

  std::filesystem::remove(CaminhoDeTeste(t.pasta / "OrvantaERP.exe"));
  std::filesystem::remove(CaminhoDeTeste(t.pasta / "VEK.exe"));
  j.MostrarVersaoInstalada();
  EXPECT_EQ(j.lblVersaoInstalada->toolTip().toStdString(),
            "Nenhum programa do ERP instalado em " + j.PastaPrograma());
}

// A listing that fails says why on the main page, beside the version box, and lists again
// on "Tentar de novo"; the log page keeps the whole text.
TEST(Janela, FalhaDaListagemNaPaginaPrincipalComTentarDeNovo) {
  TJanelaDeTeste t;
  TfrmPrincipal& j = *t.janela;
  EXPECT_FALSE(j.lblFalhaListagem->isVisible());
  MostrarEAguardarVersoes(j);
  ASSERT_TRUE(j.lblFalhaListagem->isVisible());
  ASSERT_TRUE(j.btnTentarListar->isVisible());
  EXPECT_TRUE(
      j.lblFalhaListagem->toolTip().startsWith("Não foi possível conectar ao armazenamento"))
      << j.lblFalhaListagem->toolTip().toStdString();
  EXPECT_TRUE(LinhasDoLog(j).last().endsWith(j.lblFalhaListagem->toolTip()));
  EXPECT_TRUE(t.caixas.caixas.empty());

  const qsizetype antes = LinhasDoLog(j).size();
  j.btnTentarListar->click();
  EXPECT_FALSE(j.lblFalhaListagem->isVisible());
  AguardarOperacao(j);
  EXPECT_TRUE(j.lblFalhaListagem->isVisible());
  EXPECT_GT(LinhasDoLog(j).size(), antes);
  EXPECT_TRUE(t.caixas.caixas.empty());
}

// Qt's own texts (a text box's context menu) come in Portuguese, from the translation the
// program carries, whatever the system's language.
TEST(Janela, TextosDoProprioQtEmPortugues) {
  ASSERT_TRUE(InstalarTraducaoQt(*QCoreApplication::instance()));
  QLineEdit caixa;
  caixa.setText("texto");
  const std::unique_ptr<QMenu> menu(caixa.createStandardContextMenu());
  QStringList textos;
  for (const QAction* acao : menu->actions()) {
    if (!acao->isSeparator()) textos << acao->text().section(QChar('\t'), 0, 0);
  }
  ASSERT_FALSE(textos.isEmpty());
  for (const char* ingles : {"&Undo", "&Redo", "Cu&t", "&Copy", "&Paste", "Delete", "Select All"}) {
    EXPECT_FALSE(textos.contains(ingles)) << textos.join('|').toStdString();
  }
  EXPECT_TRUE(textos.contains("&Copiar")) << textos.join('|').toStdString();
}
