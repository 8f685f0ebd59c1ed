// Operation log, progress display, keep-alive and the failure path of the main window.
#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>

#ifndef _WIN32
#include <poll.h>
#endif

#include "app/TfrmPrincipal.h"

namespace {

#ifndef _WIN32
// Blocks in an event loop until the descriptor is readable, so the window answers every
// message as it arrives and a wait for an outside program costs no processor time.
void AguardarMensagensOuDescritor(int pDescritor) {
  QEventLoop laco;
  QSocketNotifier aviso(pDescritor, QSocketNotifier::Read);
  QObject::connect(&aviso, &QSocketNotifier::activated, &laco, &QEventLoop::quit);
  // Once the application has been told to quit, every event loop returns at once: the
  // rest of the wait then blocks on the descriptor alone instead of spinning.
  if (laco.exec() < 0) {
    pollfd entrada{pDescritor, POLLIN, 0};
    poll(&entrada, 1, -1);
  }
}
#endif

}  // namespace

void TfrmPrincipal::AdicionarLog(const std::string& pTexto) { FSessao->AdicionarLog(pTexto); }

void TfrmPrincipal::MostrarEntrada(const std::string& pEntrada) {
  memLog->appendPlainText(QString::fromUtf8(pEntrada));
}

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

platform::MessagePump TfrmPrincipal::BombaDeMensagens() {
  platform::MessagePump bomba;
  bomba.processPending = [this] { ProcessarMensagens(); };
#ifndef _WIN32
  bomba.waitForMessagesOrFd = AguardarMensagensOuDescritor;
#endif
  return bomba;
}

void TfrmPrincipal::Tratar(const std::function<void()>& pHandler) {
  TratarFalha(FMensagens, pHandler);
}

void TfrmPrincipal::ProcessarMensagens() { QCoreApplication::processEvents(); }
