// Operation log, message boxes and the failure path of the main window.
#include <QCoreApplication>
#include <exception>

#include "app/TfrmPrincipal.h"

void TfrmPrincipal::AdicionarLog(const QString& pTexto) {
  // Entries are numbered by count, not by the rows a wrapped entry takes on the screen.
  ++FEntradasLog;
  const QString entrada = QString::number(FEntradasLog) + " - " + pTexto;
  memLog->appendPlainText(entrada);
  if (FSaidaLog) FSaidaLog(entrada);
}

void TfrmPrincipal::DefinirSaidaLog(std::function<void(const QString&)> pSaida) {
  FSaidaLog = std::move(pSaida);
}

void TfrmPrincipal::Tratar(const std::function<void()>& pHandler) {
  try {
    pHandler();
  } catch (const std::exception& e) {
    MostrarFalha(QString::fromUtf8(e.what()));
  } catch (...) {
    MostrarFalha("Erro desconhecido");
  }
}

QString TfrmPrincipal::TextoCaixaFalha(const QString& pMensagem) {
  if (!pMensagem.isEmpty() && pMensagem.back().unicode() > u'.') return pMensagem + ".";
  return pMensagem;
}

void TfrmPrincipal::MostrarFalha(const QString& pMensagem) {
  FMensagens.Mostrar(this, "Atualizador", TextoCaixaFalha(pMensagem), TIconeMensagem::Erro);
}

void TfrmPrincipal::ProcessarMensagens() { QCoreApplication::processEvents(); }
