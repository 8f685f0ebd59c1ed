#pragma once
// How an operation reports to whoever runs it: message boxes, the numbered operation log,
// the progress display, and a pump that keeps the caller's window alive while it works.
// The window shows them; the command line prints them; tests record them.
#include <cstdint>
#include <functional>
#include <string>

#include "base/Erro.h"
#include "platform/Platform.h"

class TLogSuporte;

enum class TIconeMensagem { Nenhum, Informacao, Aviso, Erro };
// A box owned by the main window, or one centred on the screen.
enum class TDonoMensagem { Janela, Tela };

// A failure as its box shows it (the message) and as scripts act on it (the code).
struct TFalha {
  TCodigoErro codigo = TCodigoErro::Falha;
  std::string mensagem;
};
// The failure `pErro` is: its text, and the code its chain of causes gives.
TFalha DescreverFalha(const std::exception& pErro);

class IMensagens {
 public:
  virtual ~IMensagens() = default;
  virtual void Mostrar(TDonoMensagem pDono, const std::string& pTitulo, const std::string& pTexto,
                       TIconeMensagem pIcone) = 0;
  // A question with the buttons Sim and Nao; true for Sim. Where nobody can answer, Nao.
  virtual bool Perguntar(TDonoMensagem /*pDono*/, const std::string& /*pTitulo*/,
                         const std::string& /*pTexto*/) {
    return false;
  }
  // The box of a failure, with the failure's text as Mostrar shows it; a view that keeps the
  // code (the command line's exit status) takes it here.
  virtual void MostrarFalha(TDonoMensagem pDono, const std::string& pTitulo, const TFalha& pFalha,
                            TIconeMensagem pIcone) {
    Mostrar(pDono, pTitulo, pFalha.mensagem, pIcone);
  }
};

// The operation log; whoever shows it numbers the entries.
class ILog {
 public:
  virtual ~ILog() = default;
  virtual void AdicionarLog(const std::string& pTexto) = 0;
  // What the run changed, as data beside its log lines: a file replaced and where the old one
  // went (empty: it had none), and a run that found nothing to change.
  virtual void ArquivoSubstituido(const std::string& /*pArquivo*/, const std::string& /*pBackup*/) {
  }
  virtual void NadaAFazer() {}
};

// The progress label and bar.
class IProgresso {
 public:
  virtual ~IProgresso() = default;
  // Key `pIndice` of `pTotal` of a whole-version run: "Baixando Arquivos : i de n", the bar
  // 0 of `pTotal`, both shown.
  virtual void MostrarProgressoArquivos(int pIndice, int pTotal) = 0;
  // Empty text, the bar at 0, both hidden.
  virtual void LimparProgresso() = 0;
  // A release file starts to arrive: "Baixando " + name + "...", bar and label shown.
  virtual void InicioTransferencia(const std::string& pNome) = 0;
  // The bar of the running transfer, in the units the transfer client hands out.
  virtual void MaximoTransferencia(int pMaximo) = 0;
  virtual void PosicaoTransferencia(int pPosicao) = 0;
  virtual int MaximoAtual() const = 0;
  // The bytes behind the bar's maximum, when the transfer knows them: past 2 GiB the bar
  // counts in steps of several bytes. 0: unknown.
  virtual void BytesTransferencia(std::int64_t /*pBytes*/) {}
  // The file has arrived: bar and label hidden.
  virtual void FimTransferencia() = 0;
};

// A progress display that shows nothing.
class TSemProgresso : public IProgresso {
 public:
  void MostrarProgressoArquivos(int, int) override {}
  void LimparProgresso() override {}
  void InicioTransferencia(const std::string&) override {}
  void MaximoTransferencia(int) override {}
  void PosicaoTransferencia(int) override {}
  int MaximoAtual() const override { return 0; }
  void FimTransferencia() override {}
};

struct TRelatores {
  IMensagens& mensagens;
  ILog& log;
  IProgresso& progresso;
  // Called while a transfer or an outside program runs; empty members pump nothing.
  platform::MessagePump manterVivo;
  // True once the operator asked the running operation to stop (window closed, Ctrl-C).
  std::function<bool()> cancelado = nullptr;
  // The support log: the details the operation log does not show. None: they go nowhere.
  TLogSuporte* suporte = nullptr;

  void ManterVivo() const {
    if (manterVivo.processPending) manterVivo.processPending();
  }
  bool Cancelado() const { return cancelado && cancelado(); }
  // Throws http::ECancelled when the operator asked to stop: nothing more is replaced or run.
  void PararSeCancelado() const;
  // One event for the support log only.
  void Detalhe(const std::string& pEvento) const;
};

// The text of the application failure box: "." appended when the last character's code is
// above that of ".".
std::string TextoCaixaFalha(const std::string& pMensagem);

// Runs an event handler; a failure that leaves it reaches the application failure box. An
// operation the operator cancelled shows nothing.
void TratarFalha(IMensagens& pMensagens, const std::function<void()>& pHandler);
// The box of a failure the operation caught itself, under its own title.
void MostrarFalha(IMensagens& pMensagens, const std::string& pTitulo, const std::exception& pErro,
                  TIconeMensagem pIcone);
