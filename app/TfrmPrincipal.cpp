// Controls, start-up, page and folder handlers of the main window.
#include "app/TfrmPrincipal.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QIcon>
#include <QPixmap>
#include <QScreen>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QStyle>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <stdexcept>

#include "platform/Platform.h"
#include "update/Atualizacao.h"
#include "update/Catalogo.h"
#include "update/Ganchos.h"
#include "update/Pastas.h"
#include "update/ProgramaInstalado.h"
#include "update/Versao.h"

namespace {

// Pixels rather than points, because the controls sit at fixed pixel coordinates and the text has
// to fit between them.
QFont Fonte(const QString& pFamilia, int pPixels, bool pNegrito) {
  QFont fonte(pFamilia);
  fonte.setPixelSize(pPixels);
  fonte.setBold(pNegrito);
  return fonte;
}

QString DeUtf8(const std::string& pTexto) { return QString::fromUtf8(pTexto); }

std::string ParaUtf8(const QString& pTexto) { return pTexto.toUtf8().toStdString(); }

QLabel* NovoRotulo(const QString& pTexto, QWidget* pPai, int pEsquerda, int pTopo) {
  auto* rotulo = new QLabel(pTexto, pPai);
  rotulo->move(pEsquerda, pTopo);
  // Fits the label to its text in the font it has now; a caller that changes the font afterwards
  // has to size it again.
  rotulo->adjustSize();
  return rotulo;
}

}  // namespace

// The pictures live in the app library; a static library's resources load only when asked.
static void CarregarImagens() { Q_INIT_RESOURCE(resources); }

// ---------------------------------------------------------------------------------------
// TRadioGroup

TRadioGroup::TRadioGroup(const QString& caption, const QStringList& items, QWidget* parent)
    : QGroupBox(caption, parent) {
  auto* grade = new QGridLayout(this);
  grade->setContentsMargins(8, 2, 8, 2);
  const int colunas = 2;
  for (int i = 0; i < items.size(); ++i) {
    auto* botao = new QRadioButton(items[i], this);
    // Fills the grid row by row: items 0 and 1 share row 0, and item 2 would start row 1.
    grade->addWidget(botao, i / colunas, i % colunas);
    FItens.push_back(botao);
  }
}

int TRadioGroup::ItemIndex() const {
  for (size_t i = 0; i < FItens.size(); ++i) {
    if (FItens[i]->isChecked()) return static_cast<int>(i);
  }
  return -1;
}

// An index outside the list, -1 included, clears the choice, which ItemIndex then reports as -1.
void TRadioGroup::SetItemIndex(int index) {
  if (index >= 0 && index < static_cast<int>(FItens.size())) {
    FItens[static_cast<size_t>(index)]->setChecked(true);
    return;
  }
  for (auto* botao : FItens) {
    // Qt does not let the checked button of an exclusive group be unchecked directly, so
    // exclusivity is lifted for the change and then restored.
    botao->setAutoExclusive(false);
    botao->setChecked(false);
    botao->setAutoExclusive(true);
  }
}

// btnFechar is left out on purpose of the list's effect: closing must work during an operation,
// where closeEvent turns it into a request to stop. The system folder box stays usable too, which
// is why edtDiretorioChange leaves the session alone.
void TfrmPrincipal::DefinirBotoesHabilitados(bool pHabilitados) {
  for (QWidget* controle : std::initializer_list<QWidget*>{
           btnOpcoes, btnRecarregar, btnTentarListar, btnBaixarFB, btnBaixarIBExpert, Button2}) {
    controle->setEnabled(pHabilitados);
  }
  // Disabled, a box the operator is typing in would lose the keyboard at every keystroke.
  cbbPasta->setEnabled(pHabilitados || (FListagemEmCurso && cbbPasta->isEditable()));
}

// ---------------------------------------------------------------------------------------
// The window

TfrmPrincipal::TfrmPrincipal(TConfiguracoes configuracoes, IMensagens& mensagens,
                             TAmbiente ambiente, QWidget* parent)
    : QMainWindow(parent),
      FPonte(*this, mensagens, *this, *this),
      // No keep-alive: the operations run on the worker, and nothing in them lets the
      // window's events through.
      FSessao(std::make_unique<TSessao>(std::move(configuracoes), std::move(ambiente),
                                        TVisao{FPonte, FPonte, FPonte, {}, [this] {
                                                 // Two reasons to stop an operation: the window is
                                                 // closing, or the start-up listing ran out of time.
                                                 // FCancelar is tested first, so a close is not also
                                                 // recorded as an expired deadline.
                                                 return FCancelar || PrazoDaListagemEsgotado();
                                               }})) {
  FSessao->OferecerConclusaoElevada(true);
  // The controls must exist before LigarEventos connects them, and the values set while they are
  // created run no handler because nothing is connected yet.
  CriarControles();
  LigarEventos();
  // CriarControles has already fixed the size, so rect() is final here. On a 1920 by 1040 work
  // area that starts at 0,0 the corner lands at 959 - 267 = 692 and 519 - 138 = 381. Without a
  // screen the position is left to the system.
  if (const QScreen* tela = QGuiApplication::primaryScreen()) {
    move(tela->availableGeometry().center() - rect().center());
  }
}

TfrmPrincipal::~TfrmPrincipal() {
  // Gone without a close (the program ends): the operation stops and nobody answers its
  // boxes any more.
  FCancelar = true;
  // Must come before the join: the worker may be waiting for a box that only this thread could
  // show, and the join would then never return. The join in turn keeps the members alive until the
  // worker is done with them.
  FPonte.Abandonar();
  if (FTrabalhador.joinable()) FTrabalhador.join();
}

void TfrmPrincipal::DefinirArmazenamento(std::unique_ptr<IArmazenamento> pArmazenamento) {
  // Reaches the session directly, so it must not be called while an operation runs on the worker.
  FSessao->DefinirArmazenamento(std::move(pArmazenamento));
}

void TfrmPrincipal::closeEvent(QCloseEvent* event) {
  // Set even when nothing is running, because the timer in ListarVersoesDepoisDeMostrar tests it:
  // a window closed before the listing began does not start it.
  FCancelar = true;
  if (!FOperacaoEmCurso) {
    QMainWindow::closeEvent(event);
    return;
  }
  // The worker still uses this window, so the close is turned down for now and the flag keeps the
  // request.
  FFecharAoTerminar = true;
  event->ignore();
}

std::string TfrmPrincipal::Texto(const QLineEdit* pEdit) const { return ParaUtf8(pEdit->text()); }

void TfrmPrincipal::CriarControles() {
  // Comes before the first icon is made, since the ":/" paths are found only once the resource is
  // registered.
  CarregarImagens();
  // Where the design's fonts are missing, narrow ones keep the captions inside their places.
  for (const char* familia : {"Arial", "Tahoma", "Segoe UI"}) {
    QFont::insertSubstitutions(familia, {"Liberation Sans", "DejaVu Sans Condensed"});
  }
  setWindowTitle("Atualizador");
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  // Every position below is absolute, hence the fixed size. The height is shared out as 33 for the
  // top panel, 207 for the pages and 38 for the bottom panel, 278 in all.
  setFixedSize(536, 278);
  setFont(Fonte("Arial", 11, false));
  setAutoFillBackground(true);
  QPalette paleta = palette();
  paleta.setColor(QPalette::Window, Qt::white);
  setPalette(paleta);

  auto* centro = new QWidget(this);
  setCentralWidget(centro);

  // Top panel: the system folder.
  Panel1 = new QFrame(centro);
  Panel1->setGeometry(0, 0, 536, 33);
  Label5 = NovoRotulo("Diretorio Sistema:", Panel1, 14, 7);
  Label5->setFont(Fonte("Tahoma", 12, true));
  // The bold font came after NovoRotulo had sized the label, and the left edge of the box is
  // worked out from this width.
  Label5->adjustSize();
  edtDiretorio = new QLineEdit(Panel1);
  // The box starts after the caption as this display's font draws it, so neither is cut at
  // 125% or 150%.
  const int inicioDiretorio = std::max(130, Label5->x() + Label5->width() + 6);
  // A caption 116 pixels wide ends at 14 + 116 = 130, so the box starts at 136 and is 536 - 14 -
  // 136 = 386 wide, which keeps a margin of 14 on the right.
  edtDiretorio->setGeometry(inicioDiretorio, 5, 536 - 14 - inicioDiretorio, 22);

  // Bottom panel: the version label and the close button.
  Panel2 = new QFrame(centro);
  Panel2->setGeometry(0, 278 - 38, 536, 38);
  btnFechar = new QPushButton("Fechar", Panel2);
  btnFechar->setGeometry(380, 6, 75, 25);
  // One line, all the room left of the close button.
  Label3 = new QLabel(QString("Versao ") + kVersaoAtualizador, Panel2);
  Label3->setFont(Fonte("Segoe UI", 13, true));
  Label3->setGeometry(0, 0, btnFechar->x() - 8, 38);
  Label3->setAlignment(Qt::AlignCenter);
  Label3->setWordWrap(false);

  // The pages.
  pgcPrincipal = new QTabWidget(centro);
  pgcPrincipal->setGeometry(0, 33, 536, 278 - 33 - 38);
  pgcPrincipal->setDocumentMode(true);
  tbsFuncoes = new QWidget;
  tsFirebird = new QWidget;
  tbsPasso1 = new QWidget;
  tbsPasso2 = new QWidget;
  tbsLOG = new QWidget;
  pgcPrincipal->addTab(tbsFuncoes, "  Atualizar Sistema");
  pgcPrincipal->addTab(tsFirebird, "  Firebird / IBExpert  ");
  pgcPrincipal->addTab(tbsPasso1, "Padroes");
  pgcPrincipal->addTab(tbsPasso2, "Firebird");
  pgcPrincipal->addTab(tbsLOG, "Log de Operacoes");
  // The hidden pages keep their indexes and their controls stay in use: PastaInstalacaoEscolhida
  // reads its folder from a box on page 2.
  pgcPrincipal->setTabVisible(2, false);
  pgcPrincipal->setTabVisible(3, false);
  pgcPrincipal->setCurrentIndex(0);
  // Comes to 532 by 183, the size given to the groups on pages 0 and 1 and to the log.
  const QSize tamanhoPagina(536 - 4, 278 - 33 - 38 - 24);

  // Page 0: version and option.
  grp1 = new QGroupBox(tbsFuncoes);
  grp1->setGeometry(0, 0, tamanhoPagina.width(), tamanhoPagina.height());
  lbl1 = NovoRotulo("Selecione uma versão:", grp1, 24, 10);
  lbl1->setFont(Fonte("Tahoma", 15, true));
  lbl1->adjustSize();
  // Right of the caption, its right edge on the buttons' below, clear of the reload button.
  lblVersaoInstalada = new QLabel(grp1);
  // The 505 used below is the right edge of btnTentarListar, 395 + 110; moving that button means
  // changing this number too.
  const int inicioVersao = lbl1->x() + lbl1->width() + 12;
  lblVersaoInstalada->setGeometry(inicioVersao, 10, 505 - inicioVersao, 16);
  lblVersaoInstalada->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  lblVersaoInstalada->setWordWrap(false);
  cbbPasta = new QComboBox(grp1);
  cbbPasta->setGeometry(24, 30, 336, 22);
  cbbPasta->setEditable(false);
  btnRecarregar = new QToolButton(tbsFuncoes);
  btnRecarregar->setGeometry(366, 27, 23, 25);
  btnRecarregar->setIcon(QIcon(":/recarregar.png"));
  // This button is a child of the page and not of grp1, which covers the whole page, so it has to
  // stay above the group to be seen and clicked.
  btnRecarregar->raise();
  btnOpcoes = new QToolButton(grp1);
  btnOpcoes->setGeometry(24, 82, 214, 30);
  btnOpcoes->setText("Selecione uma opção");
  btnOpcoes->setFont(Fonte("Arial", 15, false));
  btnOpcoes->setToolButtonStyle(Qt::ToolButtonTextOnly);
  btnOpcoes->setPopupMode(QToolButton::MenuButtonPopup);
  btnOpcoes->setToolTip(
      "ATUALIZAR O VEK, NESSE MODO O ATUALIZAR DEVE ESTAR NA PASTA RAIZ DO SISTEMA");
  btnTentarListar = new QPushButton("Tentar de novo", grp1);
  btnTentarListar->setGeometry(395, 27, 110, 25);
  btnTentarListar->hide();
  lblFalhaListagem = new QLabel(grp1);
  lblFalhaListagem->setGeometry(24, 53, 266, 28);
  lblFalhaListagem->setWordWrap(true);
  lblFalhaListagem->setFont(Fonte("Tahoma", 11, false));
  lblFalhaListagem->setStyleSheet("color: #b00000");
  lblFalhaListagem->hide();
  lblDownload = NovoRotulo("Progresso...", grp1, 24, 118);
  lblDownload->setFont(Fonte("Arial", 12, true));
  lblDownload->resize(336, 18);
  lblDownload->hide();
  pbDownload = new QProgressBar(grp1);
  pbDownload->setGeometry(24, 138, 336, 25);
  pbDownload->setValue(0);
  pbDownload->hide();
  JvImage1 = new QLabel(grp1);
  JvImage1->setGeometry(295, 64, 199, 56);
  JvImage1->setAttribute(Qt::WA_TranslucentBackground);
  JvImage1->setAlignment(Qt::AlignCenter);
  const QPixmap logo(":/logo.png");
  // A picture that cannot be loaded leaves the label empty; one that can is scaled to fit 199 by
  // 56 without being distorted.
  if (!logo.isNull()) {
    JvImage1->setPixmap(
        logo.scaled(JvImage1->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
  }

  // Page 1: database server tools.
  grp2 = new QGroupBox(tsFirebird);
  grp2->setGeometry(0, 0, tamanhoPagina.width(), tamanhoPagina.height());
  btnBaixarFB = new QPushButton("Firebird - Baixar e Instalar", grp2);
  btnBaixarFB->setGeometry(10, 17, 189, 31);
  btnBaixarFB->setToolTip("BAIXAO O FB 3.0, DESINSTALA O 2.5 SE ACHAR O MESMO, E INSTALA O FB 3.0");
  btnBaixarIBExpert = new QPushButton("Baixar IBExpert", grp2);
  btnBaixarIBExpert->setGeometry(264, 17, 189, 31);
  btnBaixarIBExpert->setToolTip("BAIXAR O IBEXPERT PARA A SUA MAQUINA");

  // Page 2: installation defaults (tab hidden).
  Label1 = NovoRotulo("Caminho da Instalacao:", tbsPasso1, 16, 16);
  edtCaminhoInstalacao = new QLineEdit("C:\\VEK\\", tbsPasso1);
  edtCaminhoInstalacao->setGeometry(16, 35, 240, 22);
  FBotaoCaminhoInstalacao =
      edtCaminhoInstalacao->addAction(QIcon(":/pasta.png"), QLineEdit::TrailingPosition);
  rdgSistemaOperacional = new TRadioGroup("Sistema Operacional", {"32 bits", "64 bits"}, tbsPasso1);
  rdgSistemaOperacional->setGeometry(16, 71, 238, 49);
  // The starting choice is 32 bits; PrepararInicio moves it to item 1 on a 64-bit system.
  rdgSistemaOperacional->SetItemIndex(0);

  // Page 3: database migration (tab hidden).
  Label2 = NovoRotulo("Migrar FB 2.5 para 3.0, Caminho bando de dados:", tbsPasso2, 16, 8);
  edtCaminhoBD = new QLineEdit("C:\\VEK\\DADOS\\BANCO.FDB", tbsPasso2);
  edtCaminhoBD->setGeometry(16, 27, 303, 22);
  FBotaoCaminhoBD = edtCaminhoBD->addAction(QIcon(":/pasta.png"), QLineEdit::TrailingPosition);
  Button2 = new QPushButton("Migrar", tbsPasso2);
  Button2->setGeometry(169, 64, 153, 25);
  chkInstalarFB = new QCheckBox("Instalar FB 3.0", tbsPasso2);
  chkInstalarFB->move(16, 74);
  chkInstalarFB->adjustSize();
  chkInstalarFB->setChecked(false);

  // Page 4: the operation log.
  memLog = new QPlainTextEdit(tbsLOG);
  memLog->setGeometry(0, 0, tamanhoPagina.width(), tamanhoPagina.height());
  memLog->setReadOnly(true);
  memLog->setFrameShape(QFrame::NoFrame);
  memLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Long lines wrap at the width of the box, so there is nothing to scroll sideways.
  memLog->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  memLog->setLineWrapMode(QPlainTextEdit::WidgetWidth);

  // The menu and the dialogs are made once, with the window as parent, which deletes them.
  popListaS3 = new QMenu(this);
  OpenDialog = new QFileDialog(this);
  OpenDialog->setFileMode(QFileDialog::ExistingFile);
  SaveDialog = new QFileDialog(this);
  SaveDialog->setAcceptMode(QFileDialog::AcceptSave);

  // Hint texts are set but never shown.
  setAttribute(Qt::WA_AlwaysShowToolTips, false);
  for (QWidget* comDica :
       std::initializer_list<QWidget*>{btnOpcoes, btnBaixarFB, btnBaixarIBExpert}) {
    comDica->installEventFilter(this);
  }
}

// Returning true ends the event here, so Qt does not open the hint; other events take their usual
// way. Only the three buttons that were given this filter are affected, so the hint of
// lblVersaoInstalada can still appear.
bool TfrmPrincipal::eventFilter(QObject* pObjeto, QEvent* pEvento) {
  if (pEvento->type() == QEvent::ToolTip) return true;
  return QMainWindow::eventFilter(pObjeto, pEvento);
}

// Each signal reaches its handler through Tratar, and a new control should be connected the same
// way. The signals that also fire on changes made by code are textChanged and currentChanged,
// which PrepararInicio has to allow for.
void TfrmPrincipal::LigarEventos() {
  connect(edtDiretorio, &QLineEdit::textChanged, this,
          [this] { Tratar([this] { edtDiretorioChange(); }); });
  connect(btnFechar, &QPushButton::clicked, this, [this] { Tratar([this] { btnFecharClick(); }); });
  connect(pgcPrincipal, &QTabWidget::currentChanged, this,
          [this] { Tratar([this] { pgcPrincipalChange(); }); });
  // Unlike currentIndexChanged, activated fires only when the operator picks an item, so filling
  // the list from code does not run the handler.
  connect(cbbPasta, &QComboBox::activated, this, [this] { Tratar([this] { cbbPastaChange(); }); });
  connect(btnTentarListar, &QPushButton::clicked, this,
          [this] { Tratar([this] { btnTentarListarClick(); }); });
  connect(btnRecarregar, &QToolButton::clicked, this,
          [this] { Tratar([this] { btnRecarregarClick(); }); });
  connect(btnBaixarFB, &QPushButton::clicked, this,
          [this] { Tratar([this] { btnBaixarFBClick(); }); });
  connect(btnBaixarIBExpert, &QPushButton::clicked, this,
          [this] { Tratar([this] { btnBaixarIBExpertClick(); }); });
  connect(Button2, &QPushButton::clicked, this, [this] { Tratar([this] { Button2Click(); }); });
  connect(FBotaoCaminhoInstalacao, &QAction::triggered, this,
          [this] { Tratar([this] { edtCaminhoInstalacaoRightButtonClick(); }); });
  connect(FBotaoCaminhoBD, &QAction::triggered, this,
          [this] { Tratar([this] { edtCaminhoBDRightButtonClick(); }); });
}

std::string TfrmPrincipal::PastaPrograma() const { return FSessao->PastaPrograma(); }

std::string TfrmPrincipal::PastaInstalacaoEscolhida() const {
  return PastaInstalacao(Texto(edtCaminhoInstalacao), PastaPrograma(),
                         FSessao->Ambiente().pastaTrabalho);
}

// Copies the boxes into plain strings, so that the folders can be passed on without touching
// widgets, which belong to the window's thread.
TfrmPrincipal::TPastasEscolhidas TfrmPrincipal::PastasEscolhidas() const {
  return {Texto(edtDiretorio), Texto(edtCaminhoInstalacao)};
}

void TfrmPrincipal::TomarPastaSistema(const TPastasEscolhidas& pPastas) {
  FSessao->DefinirPastaSistema(pPastas.sistema);
}

// Sets the system folder as well, so the session gets both folders from the same reading of the
// boxes.
void TfrmPrincipal::TomarPastaInstalacao(const TPastasEscolhidas& pPastas) {
  TomarPastaSistema(pPastas);
  FSessao->DefinirPastaInstalacao(pPastas.instalacao);
}

// ---------------------------------------------------------------------------------------
// Start-up

void TfrmPrincipal::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // Spontaneous show events come from the system, for example when a minimised window is restored.
  // Only a show made by the program lifts the cancellation that an earlier close left behind.
  if (!event->spontaneous()) FCancelar = false;
  // The start-up runs once per window, however often it is hidden and shown again.
  if (FMostrado || event->spontaneous()) return;
  FMostrado = true;
  bool preparado = false;
  Tratar([&] {
    PrepararInicio();
    preparado = true;
  });
  // Stays false when PrepararInicio did not reach its end, and the listing is then not started on
  // a half-prepared window.
  if (preparado) ListarVersoesDepoisDeMostrar();
}

void TfrmPrincipal::ListarVersoesDepoisDeMostrar(int pTentativa) {
  // The first try runs as soon as the event loop is free, the later ones 10 ms apart, so 50 tries
  // make the half second. With this window as the timer's context, no call arrives after it is
  // destroyed.
  QTimer::singleShot(pTentativa == 0 ? 0 : 10, this, [this, pTentativa] {
    // The system shows the window a moment after show(); the listing starts once it is on
    // screen, or after half a second whatever the system says.
    const bool exposta = windowHandle() == nullptr || windowHandle()->isExposed();
    // Tested before the retry below, so that closing the window ends the chain of timers.
    if (FCancelar) {
      FCarregandoVersoes = false;  // closed before the listing began
      return;
    }
    // The limit of 50 applies only to the wait for the screen; a running operation puts the
    // listing off for as long as it lasts.
    if ((!exposta && pTentativa < 50) || FOperacaoEmCurso) {
      ListarVersoesDepoisDeMostrar(pTentativa + 1);
      return;
    }
    Tratar([this] { ConcluirInicio(); });
  });
}

bool TfrmPrincipal::PrazoDaListagemEsgotado() {
  // Only the start-up listing has a deadline: the operations after it run unbounded.
  const auto prazo = FPrazoListagem.load();
  // Zero means no deadline. Any other value is a reading of the steady clock in that clock's own
  // ticks, so whoever sets it must use the same clock and unit.
  if (prazo == 0 || std::chrono::steady_clock::now().time_since_epoch().count() < prazo) {
    return false;
  }
  // Tells a listing stopped by the deadline from one stopped by closing the window.
  FPrazoEsgotado = true;
  return true;
}

// The updater's own folder, whatever folder it was started in.
std::string TfrmPrincipal::PastaInstalacaoInicial() const { return PastaPrograma(); }

// Runs both halves of the start-up in a row, without the wait for the window to reach the screen.
void TfrmPrincipal::FormShow() {
  // The session is the worker's while an operation runs.
  if (FOperacaoEmCurso) return;
  PrepararInicio();
  ConcluirInicio();
}

// The first half of the start-up: fills the controls with what is known before the versions are
// listed. It uses the session from the window's thread, so no operation may be running.
void TfrmPrincipal::PrepararInicio() {
  memLog->clear();
  FSessao->Iniciar();
  edtDiretorio->setText(DeUtf8(FSessao->PastaSistemaInicial()));
  // Called directly as well, because setText raises no textChanged when the text is the one
  // already there, such as an empty folder in a new window.
  edtDiretorioChange();
  if (VerificarSistema64Bits()) rdgSistemaOperacional->SetItemIndex(1);
  {
    // Returning to the first page would otherwise run pgcPrincipalChange, and through it
    // cbbPastaChange, in the middle of the preparation.
    const QSignalBlocker semEvento(pgcPrincipal);
    pgcPrincipal->setCurrentWidget(tbsFuncoes);
  }
  edtCaminhoInstalacao->setText(DeUtf8(PastaInstalacaoInicial()));
  FListaArquivos.clear();
  cbbPasta->setPlaceholderText("Carregando versões...");
  // Stays true during the wait for the screen, until the listing ends, cannot start or is given up
  // because the window closed.
  FCarregandoVersoes = true;
  MostrarVersaoInstalada();
}

// The second half of the start-up. The first function passed on does the session's work as an
// operation; the second puts the outcome into the controls.
void TfrmPrincipal::ConcluirInicio() {
  // A text typed in the box before stays there when the listing fails: its options load.
  std::optional<std::string> digitada;
  // Read here, on the window's thread, because the operation must not touch the box.
  if (cbbPasta->isEditable() && !cbbPasta->currentText().isEmpty()) {
    digitada = ParaUtf8(cbbPasta->currentText());
  }
  // Carries the result from one function to the other, and is shared because both may run after
  // this method has returned. An empty optional means that the listing failed, which is not the
  // same as a list with no versions.
  auto versoes = std::make_shared<std::optional<std::vector<std::string>>>();
  const bool iniciada = ExecutarOperacao(
      [this, versoes, digitada] {
        // A swap that a killed run left is completed or undone before anything else.
        FSessao->RecuperarTrocaInterrompida();
        *versoes = CarregarVersoes();
        // Done inside the same operation, while the session still belongs to it.
        if (!*versoes && digitada) FSessao->CarregarOpcoes(*digitada);
      },
      [this, versoes, digitada](bool) {
        FCarregandoVersoes = false;
        MostrarVersoes(*versoes);
        // The same condition as in the operation: only then were options loaded for the typed
        // text.
        if (!*versoes && digitada) FListaArquivos = FSessao->ListaArquivos();
      },
      true);
  // With no operation there is no second function to clear the mark.
  if (!iniciada) FCarregandoVersoes = false;
}

// Runs at each keystroke, so the three folders follow even a half-typed path.
void TfrmPrincipal::edtDiretorioChange() {
  // The session takes the folder when an operation starts: it may be running one now.
  const TPastasSistema pastas = PastasDoSistema(Texto(edtDiretorio));
  FPastaScript = pastas.script;
  FPastaSchemas = pastas.schemas;
  FPastaRelatorios = pastas.relatorios;
}

void TfrmPrincipal::MostrarVersaoInstalada() {
  // Describes the program in the updater's own folder, not in the one typed in edtDiretorio, so
  // editing that box does not change this text.
  const QString texto = DeUtf8(TextoProgramaInstalado(PastaPrograma()));
  // A long folder loses its middle; the whole text stays in the hint.
  lblVersaoInstalada->setText(lblVersaoInstalada->fontMetrics().elidedText(
      texto, Qt::ElideMiddle, lblVersaoInstalada->contentsRect().width()));
  lblVersaoInstalada->setToolTip(texto);
}

// Takes the same way as the title bar's button: closeEvent decides whether the window closes now
// or waits for the operation.
void TfrmPrincipal::btnFecharClick() { close(); }

void TfrmPrincipal::pgcPrincipalChange() {
  if (FOperacaoEmCurso) return;
  // Coming back to the first page with a version in the box acts as if the operator had just
  // chosen it again. An empty box has nothing to reload.
  if (pgcPrincipal->currentWidget() == tbsFuncoes && !cbbPasta->currentText().isEmpty()) {
    cbbPastaChange();
  }
}

// Reads what the session's environment holds instead of asking the system here.
bool TfrmPrincipal::VerificarSistema64Bits() { return FSessao->Ambiente().sistema64Bits; }
