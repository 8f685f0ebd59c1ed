#pragma once
// What an operation on the window's worker thread reports, handed over to the window's
// thread: log lines and progress queued in the order they were given, boxes and questions
// shown there while the worker waits for the answer. On the window's own thread every call
// goes straight through.
#include <QObject>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

#include "update/Relatores.h"
#include "update/Sessao.h"

class TPonteJanela : public IMensagens, public ISaidaLog, public IProgresso {
 public:
  TPonteJanela(QObject& pJanela, IMensagens& pMensagens, ISaidaLog& pSaida, IProgresso& pProgresso);

  // The window is going: a worker waiting for a box goes on at once, and every later box
  // is left unshown (a question then answers "Não").
  void Abandonar();

  void Mostrar(TDonoMensagem pDono, const std::string& pTitulo, const std::string& pTexto,
               TIconeMensagem pIcone) override;
  bool Perguntar(TDonoMensagem pDono, const std::string& pTitulo,
                 const std::string& pTexto) override;
  void MostrarFalha(TDonoMensagem pDono, const std::string& pTitulo, const TFalha& pFalha,
                    TIconeMensagem pIcone) override;

  void MostrarEntrada(const std::string& pEntrada) override;

  void MostrarProgressoArquivos(int pIndice, int pTotal) override;
  void LimparProgresso() override;
  void InicioTransferencia(const std::string& pNome) override;
  void MaximoTransferencia(int pMaximo) override;
  void PosicaoTransferencia(int pPosicao) override;
  int MaximoAtual() const override;
  void FimTransferencia() override;

 private:
  bool NaThreadDaJanela() const;
  // Runs `pAcao` on the window's thread, behind everything handed over before it.
  void NaJanela(std::function<void()> pAcao);
  // The same, and waits for its answer; false when the window was abandoned first.
  bool NaJanelaAguardando(std::function<bool()> pAcao);

  QObject& FJanela;
  IMensagens& FMensagens;
  ISaidaLog& FSaida;
  IProgresso& FProgresso;
  // The bar's maximum as the worker last set it: the bar itself lives on the window's thread.
  std::atomic<int> FMaximo{100};
  std::mutex FTrava;
  std::condition_variable FRespondida;
  bool FAbandonada = false;
};
