// Operation log, progress display, the worker and the failure path of the main window.
#include <QMetaObject>
#include <utility>

#include "app/TfrmPrincipal.h"
#include "platform/Platform.h"

// Shows what the operations report and runs them one at a time on a worker thread.
// ExecutarOperacao marks the window busy and starts the thread; its last step queues
// ConcluirOperacao to the window's thread, which joins it, frees the controls and runs the end
// handler. The display methods change controls, so they must be called on the window's thread.
void TfrmPrincipal::AdicionarLog(const std::string& pTexto) { FSessao->AdicionarLog(pTexto); }

void TfrmPrincipal::MostrarEntrada(const std::string& pEntrada) {
  memLog->appendPlainText(QString::fromUtf8(pEntrada));
}

// The bar restarts at 0 and the label carries the count: file 3 of 12 shows "3 de 12" over an
// empty bar.
void TfrmPrincipal::MostrarProgressoArquivos(int pIndice, int pTotal) {
  pbDownload->setMaximum(pTotal);
  lblDownload->setText("Baixando Arquivos : " + QString::number(pIndice) + " de " +
                       QString::number(pTotal));
  pbDownload->setValue(0);
  lblDownload->setVisible(true);
  pbDownload->setVisible(true);
}

void TfrmPrincipal::LimparProgresso() {
  lblDownload->setText(QString());
  pbDownload->setValue(0);
  lblDownload->setVisible(false);
  pbDownload->setVisible(false);
}

void TfrmPrincipal::InicioTransferencia(const std::string& pNome) {
  lblDownload->setText("Baixando " + QString::fromUtf8(pNome) + "...");
  pbDownload->setVisible(true);
  lblDownload->setVisible(true);
}

void TfrmPrincipal::MaximoTransferencia(int pMaximo) { pbDownload->setMaximum(pMaximo); }

void TfrmPrincipal::PosicaoTransferencia(int pPosicao) { pbDownload->setValue(pPosicao); }

int TfrmPrincipal::MaximoAtual() const { return pbDownload->maximum(); }

void TfrmPrincipal::FimTransferencia() {
  pbDownload->setVisible(false);
  lblDownload->setVisible(false);
}

void TfrmPrincipal::Tratar(const std::function<void()>& pHandler) { TratarFalha(FPonte, pHandler); }

bool TfrmPrincipal::ExecutarOperacao(std::function<void()> pTrabalho, TFimOperacao pFim,
                                     bool pListagem) {
  if (FOperacaoEmCurso) return false;
  FOperacaoEmCurso = true;
  FListagemEmCurso = pListagem;
  // Stored before the thread starts, as the worker's end will look for it.
  FFimOperacao = std::move(pFim);
  DefinirBotoesHabilitados(false);
  FTrabalhador = std::thread([this, trabalho = std::move(pTrabalho)] {
    const platform::ShellThread shell;
    // Stays false when the work throws. Work that returns early, as when the operator declines a
    // question, still counts as concluded.
    bool concluida = false;
    TratarFalha(FPonte, [&] {
      trabalho();
      concluida = true;
    });
    // Behind every log line and box the operation handed over.
    QMetaObject::invokeMethod(
        this, [this, concluida] { ConcluirOperacao(concluida); }, Qt::QueuedConnection);
  });
  return true;
}

void TfrmPrincipal::ConcluirOperacao(bool pConcluida) {
  // Must come before the next operation: assigning to a std::thread that is still joinable ends
  // the program.
  FTrabalhador.join();
  FOperacaoEmCurso = false;
  FListagemEmCurso = false;
  DefinirBotoesHabilitados(true);
  MostrarVersaoInstalada();
  // The state is already free and the member emptied before the call, so the end handler may
  // itself start an operation and store a new handler.
  if (TFimOperacao fim = std::exchange(FFimOperacao, nullptr)) Tratar([&] { fim(pConcluida); });
  if (std::exchange(FFecharAoTerminar, false)) {
    close();
    return;
  }
  // If the end handler has started another listing, cbbPastaChange sets the flag again and the
  // reload waits for that one.
  if (std::exchange(FRecarregarDepois, false)) Tratar([this] { cbbPastaChange(); });
}
