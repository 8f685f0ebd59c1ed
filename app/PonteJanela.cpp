/*
 * Lets a worker thread report to objects that live on the window's thread. Log and progress calls
 * go through NaJanela, which queues them and returns at once; boxes and questions go through
 * NaJanelaAguardando, which blocks the worker until an answer comes or Abandonar is called. FTrava
 * guards the abandoned flag and the answers, and FRespondida wakes the worker. Abandonar must come
 * before the window's thread waits for the worker to end, or each could wait for the other for
 * good.
 */
#include "app/PonteJanela.h"

#include <QMetaObject>
#include <QThread>
#include <memory>

TPonteJanela::TPonteJanela(QObject& pJanela, IMensagens& pMensagens, ISaidaLog& pSaida,
                           IProgresso& pProgresso)
    : FJanela(pJanela), FMensagens(pMensagens), FSaida(pSaida), FProgresso(pProgresso) {}

void TPonteJanela::Abandonar() {
  {
    // Set under the lock, so a worker that has just tested its condition and is about to sleep
    // cannot miss the notice.
    const std::lock_guard<std::mutex> trava(FTrava);
    FAbandonada = true;
  }
  FRespondida.notify_all();
}

bool TPonteJanela::NaThreadDaJanela() const { return QThread::currentThread() == FJanela.thread(); }

void TPonteJanela::NaJanela(std::function<void()> pAcao) {
  if (NaThreadDaJanela()) {
    pAcao();
    return;
  }
  // Calls queued from one thread to one object arrive in the order they were made.
  QMetaObject::invokeMethod(&FJanela, std::move(pAcao), Qt::QueuedConnection);
}

bool TPonteJanela::NaJanelaAguardando(std::function<bool()> pAcao) {
  if (NaThreadDaJanela()) return pAcao();
  // Shared with the queued call, which a window destroyed first never runs.
  struct TResposta {
    bool dada = false;
    bool valor = false;
  };
  auto resposta = std::make_shared<TResposta>();
  {
    const std::lock_guard<std::mutex> trava(FTrava);
    if (FAbandonada) return false;
  }
  QMetaObject::invokeMethod(
      &FJanela,
      [this, acao = std::move(pAcao), resposta] {
        {
          const std::lock_guard<std::mutex> trava(FTrava);
          if (FAbandonada) return;
        }
        // Run without the lock: the box may stay open for long, and Abandonar must be able to take
        // the lock meanwhile.
        const bool valor = acao();
        {
          const std::lock_guard<std::mutex> trava(FTrava);
          resposta->valor = valor;
          resposta->dada = true;
        }
        FRespondida.notify_all();
      },
      Qt::QueuedConnection);
  std::unique_lock<std::mutex> trava(FTrava);
  FRespondida.wait(trava, [&] { return resposta->dada || FAbandonada; });
  // Still false when Abandonar ended the wait.
  return resposta->valor;
}

void TPonteJanela::Mostrar(TDonoMensagem pDono, const std::string& pTitulo,
                           const std::string& pTexto, TIconeMensagem pIcone) {
  NaJanelaAguardando([this, pDono, pTitulo, pTexto, pIcone] {
    FMensagens.Mostrar(pDono, pTitulo, pTexto, pIcone);
    return true;
  });
}

void TPonteJanela::MostrarFalha(TDonoMensagem pDono, const std::string& pTitulo,
                                const TFalha& pFalha, TIconeMensagem pIcone) {
  NaJanelaAguardando([this, pDono, pTitulo, pFalha, pIcone] {
    FMensagens.MostrarFalha(pDono, pTitulo, pFalha, pIcone);
    return true;
  });
}

bool TPonteJanela::Perguntar(TDonoMensagem pDono, const std::string& pTitulo,
                             const std::string& pTexto) {
  return NaJanelaAguardando(
      [this, pDono, pTitulo, pTexto] { return FMensagens.Perguntar(pDono, pTitulo, pTexto); });
}

void TPonteJanela::MostrarEntrada(const std::string& pEntrada) {
  // The text is captured by copy, because the caller goes on at once and its string may be gone
  // when the call runs.
  NaJanela([this, pEntrada] { FSaida.MostrarEntrada(pEntrada); });
}

void TPonteJanela::MostrarProgressoArquivos(int pIndice, int pTotal) {
  FMaximo = pTotal;
  NaJanela([this, pIndice, pTotal] { FProgresso.MostrarProgressoArquivos(pIndice, pTotal); });
}

void TPonteJanela::LimparProgresso() {
  NaJanela([this] { FProgresso.LimparProgresso(); });
}

void TPonteJanela::InicioTransferencia(const std::string& pNome) {
  NaJanela([this, pNome] { FProgresso.InicioTransferencia(pNome); });
}

void TPonteJanela::MaximoTransferencia(int pMaximo) {
  // Stored before the call is queued, so MaximoAtual on the worker gives the new value even while
  // the bar still has the old one.
  FMaximo = pMaximo;
  NaJanela([this, pMaximo] { FProgresso.MaximoTransferencia(pMaximo); });
}

void TPonteJanela::PosicaoTransferencia(int pPosicao) {
  NaJanela([this, pPosicao] { FProgresso.PosicaoTransferencia(pPosicao); });
}

int TPonteJanela::MaximoAtual() const {
  return NaThreadDaJanela() ? FProgresso.MaximoAtual() : FMaximo.load();
}

void TPonteJanela::FimTransferencia() {
  NaJanela([this] { FProgresso.FimTransferencia(); });
}
