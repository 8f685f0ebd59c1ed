// Database server tools of the main window: the controls give the operations their inputs.
#include <QDir>

#include "app/TfrmPrincipal.h"
#include "update/Banco.h"

namespace {

// The folder part of a path, with its trailing separator.
QString PastaDoArquivo(const QString& pCaminho) {
#ifdef _WIN32
  const qsizetype fim =
      std::max({pCaminho.lastIndexOf('\\'), pCaminho.lastIndexOf('/'), pCaminho.lastIndexOf(':')});
#else
  const qsizetype fim = pCaminho.lastIndexOf('/');
#endif
  return fim < 0 ? QString() : pCaminho.left(fim + 1);
}

}  // namespace

// The button is easy to hit by accident, and it removes the server the customer runs.
bool TfrmPrincipal::ConfirmarInstalacaoFirebird() {
  return FMensagens.Perguntar(TDonoMensagem::Janela, "Atualizador",
                              "Instalar o Firebird 3.0? O Firebird 2.5 instalado sera removido.");
}

void TfrmPrincipal::btnBaixarFBClick() {
  TBloqueio bloqueio(*this);
  if (!ConfirmarInstalacaoFirebird()) return;
  FSessao->InstalarFirebird(rdgSistemaOperacional->ItemIndex() == 1);
}

void TfrmPrincipal::edtCaminhoInstalacaoRightButtonClick() {
  SaveDialog->selectFile("Caminho da Insatalacao");
  if (SaveDialog->exec() != QDialog::Accepted || SaveDialog->selectedFiles().isEmpty()) return;
  edtCaminhoInstalacao->setText(
      PastaDoArquivo(QDir::toNativeSeparators(SaveDialog->selectedFiles().first())));
}

void TfrmPrincipal::Button2Click() {
  TBloqueio bloqueio(*this);
  if (chkInstalarFB->isChecked() && !ConfirmarInstalacaoFirebird()) return;
  FSessao->MigrarBanco(Texto(edtCaminhoBD), chkInstalarFB->isChecked(),
                       rdgSistemaOperacional->ItemIndex() == 1);
}

void TfrmPrincipal::edtCaminhoBDRightButtonClick() {
  OpenDialog->setNameFilter("BANCO (*.fdb)");
  if (OpenDialog->exec() != QDialog::Accepted || OpenDialog->selectedFiles().isEmpty()) return;
  edtCaminhoBD->setText(QDir::toNativeSeparators(OpenDialog->selectedFiles().first()));
}

void TfrmPrincipal::btnBaixarIBExpertClick() {
  TBloqueio bloqueio(*this);
  TomarPastaInstalacao();
  FSessao->BaixarIBExpert();
}
