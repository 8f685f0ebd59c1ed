#pragma once
// The main window: it keeps the controls, reads them, hands the operations of update/ to
// its worker thread and shows what they report (log page, progress label and bar, message
// boxes). One source file per subsystem:
//   TfrmPrincipal.cpp         controls, start-up, page and folder handlers
//   TfrmPrincipal_Log.cpp     operation log, progress display, the worker, the failure path
//   TfrmPrincipal_Catalogo.cpp     version catalogue and options menu
//   TfrmPrincipal_Atualizacao.cpp  update run
//   TfrmPrincipal_Banco.cpp        Firebird installation, database migration, IBExpert
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QToolButton>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/PonteJanela.h"
#include "update/Armazenamento.h"
#include "update/Configuracoes.h"
#include "update/LogSuporte.h"
#include "update/Opcao.h"
#include "update/Relatores.h"
#include "update/Sessao.h"

// A titled group of radio buttons with an item index, as the window's design uses.
class TRadioGroup : public QGroupBox {
  Q_OBJECT
 public:
  TRadioGroup(const QString& caption, const QStringList& items, QWidget* parent);
  int ItemIndex() const;
  void SetItemIndex(int index);

 private:
  std::vector<QRadioButton*> FItens;
};

// The window over one session (update/Sessao.h): it shows what the session reports and hands
// it what the operator chose. The session's operations run on one worker thread, one at a
// time; while one runs the window stays live, and every control that would start another or
// reload the catalogue is disabled or does nothing.
class TfrmPrincipal : public QMainWindow, public ILog, public ISaidaLog, public IProgresso {
  Q_OBJECT
 public:
  TfrmPrincipal(TConfiguracoes configuracoes, IMensagens& mensagens,
                TAmbiente ambiente = TAmbiente::DoSistema(), QWidget* parent = nullptr);
  ~TfrmPrincipal() override;

  // The release bucket's listings; the window's own over the settings unless a test gives
  // another.
  void DefinirArmazenamento(std::unique_ptr<IArmazenamento> pArmazenamento);

  // ---- Controls (Part of the window's design) ----
  QFrame* Panel1;
  QLabel* Label5;
  QLineEdit* edtDiretorio;
  QFrame* Panel2;
  QLabel* Label3;
  QPushButton* btnFechar;
  QTabWidget* pgcPrincipal;
  QWidget* tbsFuncoes;
  QWidget* tsFirebird;
  QWidget* tbsPasso1;
  QWidget* tbsPasso2;
  QWidget* tbsLOG;
  QGroupBox* grp1;
  QLabel* lbl1;
  QLabel* lblVersaoInstalada;  // the ERP program in the program folder and its version
  QComboBox* cbbPasta;
  QToolButton* btnRecarregar;
  QToolButton* btnOpcoes;  // split button: face without action, arrow opens popListaS3
  // Why the version listing failed, under the version box, and the button that lists again.
  QLabel* lblFalhaListagem;
  QPushButton* btnTentarListar;
  QLabel* lblDownload;
  QProgressBar* pbDownload;
  QLabel* JvImage1;
  QGroupBox* grp2;
  QPushButton* btnBaixarFB;
  QPushButton* btnBaixarIBExpert;
  QLabel* Label1;
  QLineEdit* edtCaminhoInstalacao;  // with a folder button at its right end
  TRadioGroup* rdgSistemaOperacional;
  QLabel* Label2;
  QLineEdit* edtCaminhoBD;  // with a folder button at its right end
  QPushButton* Button2;
  QCheckBox* chkInstalarFB;
  QPlainTextEdit* memLog;
  QMenu* popListaS3;
  QFileDialog* OpenDialog;
  QFileDialog* SaveDialog;

  // ---- Start-up, folders, pages ----
  // The start-up sequence: PrepararInicio, then ConcluirInicio. The first showing runs the
  // two apart, so the window is on screen before the store answers (or not).
  void FormShow();
  // Everything up to the version listing; the version box says "Carregando versões...".
  void PrepararInicio();
  // Starts the settling of a killed run's swap and the version listing, as an operation the
  // operator can cancel by closing the window.
  void ConcluirInicio();
  // From the first showing until the start-up listing has ended.
  bool CarregandoVersoes() const { return FCarregandoVersoes; }
  // The longest the start-up listing waits for the store, retries included.
  static constexpr int kPrazoListagemMs = 12000;
  void edtDiretorioChange();
  // Names the ERP program in the program folder and its version: at start and after every
  // operation, since an update may have replaced it.
  void MostrarVersaoInstalada();
  void btnFecharClick();
  void pgcPrincipalChange();
  bool VerificarSistema64Bits();

  // ---- Operation log, progress, messages ----
  void AdicionarLog(const std::string& pTexto) override;
  void MostrarEntrada(const std::string& pEntrada) override;
  void MostrarProgressoArquivos(int pIndice, int pTotal) override;
  void LimparProgresso() override;
  void InicioTransferencia(const std::string& pNome) override;
  void MaximoTransferencia(int pMaximo) override;
  void PosicaoTransferencia(int pPosicao) override;
  int MaximoAtual() const override;
  void FimTransferencia() override;
  // Runs an event handler; a failure that leaves it reaches the application failure box.
  void Tratar(const std::function<void()>& pHandler);

  // ---- The worker ----
  // What the window does once an operation has ended: `pConcluida` is false when it failed
  // (its box has been shown) or was cancelled.
  using TFimOperacao = std::function<void(bool pConcluida)>;
  // Runs `pTrabalho` on the worker thread with the window's controls disabled; a failure
  // that leaves it reaches the failure box. `pFim` runs on the window's thread afterwards.
  // A catalogue listing (`pListagem`) leaves an editable version box in the operator's
  // hands. While an operation runs this does nothing and returns false.
  bool ExecutarOperacao(std::function<void()> pTrabalho, TFimOperacao pFim = nullptr,
                        bool pListagem = false);
  // From the start of an operation until the window has taken its end.
  bool OperacaoEmCurso() const { return FOperacaoEmCurso; }

  // ---- Catalogue ----
  // On the worker: the entries of the version box, or none when the listing failed (the
  // log then says why, unless the window is closing).
  std::optional<std::vector<std::string>> CarregarVersoes();
  // Fills the version box with the entries, or turns it editable without them.
  void MostrarVersoes(const std::optional<std::vector<std::string>>& pVersoes);
  // The listing's failure on the main page; empty hides it.
  void MostrarFalhaListagem(const std::string& pMotivo);
  void btnTentarListarClick();
  // Lists the options of the version in the box and rebuilds the menu from them.
  void CarregarOpcoes();
  // The menu of the options listed, then the fixed ones.
  void MontarMenu(const std::vector<TItemMenu>& pItens);
  void AdicionarOpcoesFixas();
  void cbbPastaChange();
  void btnRecarregarClick();
  void mniArquivoClick(QAction* pItem);
  void mniVersaoCompletaClick();
  void mniAtualizarSchemas1Click();
  void mniAtualizarDLLClick();
  void mniAtualizarRelatrios1Click();
  void mniRestaurarVersaoAnteriorClick();

  // ---- Update run ----
  // `pPerguntar`: a whole version asks first, naming what it replaces.
  void ExecutarOpcao(const TOpcao& pOpcao, bool pPerguntar = false);
  // Puts back the last update's files, once the operator said yes.
  void RestaurarVersaoAnterior();

  // ---- Database server tools ----
  void btnBaixarFBClick();
  void edtCaminhoInstalacaoRightButtonClick();
  void Button2Click();
  void edtCaminhoBDRightButtonClick();
  void btnBaixarIBExpertClick();
  bool ConfirmarInstalacaoFirebird();

  // ---- Fields ----
  std::string FPastaScript;
  std::string FPastaSchemas;
  std::string FPastaRelatorios;
  std::vector<std::string> FListaArquivos;

  // The program folder: the executable's folder with a trailing separator.
  std::string PastaPrograma() const;
  // The installation folder that start-up sets.
  std::string PastaInstalacaoInicial() const;
  // The installation folder the box names; throws when that folder does not exist.
  std::string PastaInstalacaoEscolhida() const;
  const TConfiguracoes& Configuracoes() const { return FSessao->Configuracoes(); }
  const TAmbiente& Ambiente() const { return FSessao->Ambiente(); }
  // What the operations report through, bound to this window.
  TRelatores& Relatores() { return FSessao->Relatores(); }
  TSessao& Sessao() { return *FSessao; }

  // The support log of this window's operations.
  TLogSuporte& LogSuporte() { return FSessao->LogSuporte(); }

 protected:
  void showEvent(QShowEvent* event) override;
  // Closing during an operation cancels it; the window closes once the worker has ended.
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* pObjeto, QEvent* pEvento) override;

 private:
  void CriarControles();
  // Runs ConcluirInicio once the window is on screen.
  void ListarVersoesDepoisDeMostrar(int pTentativa = 0);
  // True once the start-up listing has run out of time; the storage hooks then cancel it.
  // Called on the worker.
  bool PrazoDaListagemEsgotado();
  void LigarEventos();
  void DefinirBotoesHabilitados(bool pHabilitados);
  std::string Texto(const QLineEdit* pEdit) const;
  // Takes the end of the operation on the window's thread.
  void ConcluirOperacao(bool pConcluida);

  // The folders as the boxes name them when the operator starts an operation; the worker
  // hands them to the session (the installation folder is checked there).
  struct TPastasEscolhidas {
    std::string sistema;
    std::string instalacao;
  };
  TPastasEscolhidas PastasEscolhidas() const;
  void TomarPastaSistema(const TPastasEscolhidas& pPastas);
  void TomarPastaInstalacao(const TPastasEscolhidas& pPastas);

  // Before the session: it reports through this.
  TPonteJanela FPonte;
  std::unique_ptr<TSessao> FSessao;
  bool FMostrado = false;
  bool FOperacaoEmCurso = false;
  bool FListagemEmCurso = false;
  // A change of the editable version box during a listing: the options follow once it ends.
  bool FRecarregarDepois = false;
  bool FFecharAoTerminar = false;
  std::thread FTrabalhador;
  TFimOperacao FFimOperacao;
  // The operator closed the window: read by the worker through the session's cancel flag.
  std::atomic<bool> FCancelar{false};
  bool FCarregandoVersoes = false;
  // The start-up listing's deadline (steady clock, 0: none), kept and read on the worker.
  std::atomic<std::chrono::steady_clock::rep> FPrazoListagem{0};
  std::atomic<bool> FPrazoEsgotado{false};
  std::string FMotivoFalhaListagem;  // the worker's, read once the listing has ended
  QAction* FBotaoCaminhoInstalacao = nullptr;
  QAction* FBotaoCaminhoBD = nullptr;
};
