#pragma once
// The main window. Its operations are spread over one source file per subsystem:
//   TfrmPrincipal.cpp         controls, start-up, page and folder handlers
//   TfrmPrincipal_Log.cpp     operation log, message boxes, the failure path
//   TfrmPrincipal_Catalogo.cpp     version catalogue and options menu
//   TfrmPrincipal_Atualizacao.cpp  update run, file replacement, move to the new executable
//   TfrmPrincipal_Banco.cpp        Firebird installation, database migration, IBExpert
//   TfrmPrincipal_Transferencias.cpp  downloads with progress
//   TfrmPrincipal_Executar.cpp        outside program runner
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
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Configuracoes.h"
#include "app/Mensagens.h"

class TdmAmazon;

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

// What the window takes from the system at start-up. Tests put the executable in a
// temporary folder.
struct TAmbiente {
  std::string caminhoExecutavel;  // full path of the updater's executable
  std::string pastaTrabalho;      // working folder, no trailing separator
  bool sistema64Bits = false;
  static TAmbiente DoSistema();
};

class TfrmPrincipal : public QMainWindow {
  Q_OBJECT
 public:
  TfrmPrincipal(TConfiguracoes configuracoes, IMensagens& mensagens,
                TAmbiente ambiente = TAmbiente::DoSistema(), QWidget* parent = nullptr);
  ~TfrmPrincipal() override;

  // The storage module of the program block; FormShow creates one when none was given.
  TdmAmazon* dmAmazon = nullptr;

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
  QComboBox* cbbPasta;
  QToolButton* btnRecarregar;
  QToolButton* btnOpcoes;  // split button: face without action, arrow opens popListaS3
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
  void FormShow();
  void edtDiretorioChange();
  void btnFecharClick();
  void pgcPrincipalChange();
  static std::string ObterPastaPai(const std::string& pCaminho);
  bool VerificarSistema64Bits();

  // ---- Operation log and messages ----
  void AdicionarLog(const QString& pTexto);
  // Runs an event handler; a failure that leaves it reaches the application failure box.
  void Tratar(const std::function<void()>& pHandler);
  void MostrarFalha(const QString& pMensagem);
  // The failure box's text: "." appended when the last character's code is above ".".
  static QString TextoCaixaFalha(const QString& pMensagem);
  // Pumps the window's messages once.
  void ProcessarMensagens();
  // Also hands every log entry, numbered, to `pSaida` (the headless modes print them).
  void DefinirSaidaLog(std::function<void(const QString&)> pSaida);

  // ---- Catalogue ----
  void CarregarVersoes();
  void CarregarOpcoes();
  void AdicionarOpcoesFixas();
  void cbbPastaChange();
  void btnRecarregarClick();
  void mniArquivoClick(QAction* pItem);
  void mniAtualizarSchemas1Click();
  void mniAtualizarDLLClick();
  void mniAtualizarRelatrios1Click();
  // The folder listed for the text of the version box ("exe" when it holds EXE).
  std::string PastaVersao() const;

  // ---- Update run ----
  void ExecutarOpcao(const std::string& pOpcao);
  void ProcessarAtualizacao(const std::string& pArquivo, const std::string& pPasta,
                            bool pMostrarMensagem);
  void MostrarProgressoArquivos(int pIndice);
  void LimparProgresso();
  void SubstituirArquivo(const std::string& pPasta);
  void SubstituirArquivoVersao(const std::string& pPasta);
  void MigrarConfiguracaoERP();
  void CriarAtalhoERP();

  // ---- Database server tools ----
  void InstalarFirebird();
  void btnBaixarFBClick();
  void edtCaminhoInstalacaoRightButtonClick();
  void MigrarBanco();
  void Button2Click();
  void edtCaminhoBDRightButtonClick();
  void btnBaixarIBExpertClick();

  // ---- Transfers and outside programs ----
  void BaixarComProgresso(const std::string& pPasta, const std::string& pDestino);
  void BaixarArquivo(const std::string& pURL, const std::string& pDestino, bool pSegundoPlano);
  // Runs `pComando` (a batch file) and waits with the window live. The exit status, or
  // nothing when it could not be started.
  std::optional<int> ExecutarAguardar(
      const std::string& pComando, bool pMinimizado,
      const std::vector<std::pair<std::string, std::string>>& pAmbiente = {});

  // ---- Fields ----
  bool FAtualizado = false;
  std::string FNomeArquivo;
  std::string FPastaScript;
  std::string FPastaSchemas;
  std::string FPastaRelatorios;
  int FTamanhoArquivo = 0;
  std::vector<std::string> FListaArquivos;
  // Why the last folder listing failed; empty after a success. The window stays silent
  // about it, the headless listing reports it.
  QString FFalhaListaVersoes;

  // The program folder: the executable's folder with a trailing separator.
  std::string PastaPrograma() const;
  const TConfiguracoes& Configuracoes() const { return FConfiguracoes; }
  IMensagens& Mensagens() { return FMensagens; }
  const TAmbiente& Ambiente() const { return FAmbiente; }

  // While one operation runs or waits, the window refuses a second one.
  bool OperacaoEmCurso() const { return FOperacaoEmCurso; }
  class TBloqueio {
   public:
    explicit TBloqueio(TfrmPrincipal& janela);
    ~TBloqueio();

   private:
    TfrmPrincipal& FJanela;
  };

 signals:
  // A worker thread hands its log line to the GUI thread through this signal.
  void LogDeOutraThread(const QString& pTexto);

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* pObjeto, QEvent* pEvento) override;

 private:
  void CriarControles();
  void LigarEventos();
  void DefinirBotoesHabilitados(bool pHabilitados);
  // The storage module for a listing; fails with a clear text when it cannot list.
  TdmAmazon& Armazenamento();

  TConfiguracoes FConfiguracoes;
  IMensagens& FMensagens;
  TAmbiente FAmbiente;
  std::unique_ptr<TdmAmazon> FdmAmazonProprio;
  bool FMostrado = false;
  bool FOperacaoEmCurso = false;
  QAction* FBotaoCaminhoInstalacao = nullptr;
  QAction* FBotaoCaminhoBD = nullptr;
  int FEntradasLog = 0;
  std::function<void(const QString&)> FSaidaLog;
};
