// Database server tools of the main window: the controls give the operations their inputs.
#include <QDir>

#include "app/TfrmPrincipal.h"
#include "platform/PathParts.h"
#include "update/Banco.h"

namespace {

// The folder part of a path, with its trailing separator.
QString PastaDoArquivo(const QString& pCaminho) {
  return QString::fromStdString(platform::FolderOf(pCaminho.toStdString()));
}

}  // namespace

// The button is easy to hit by accident, and it removes the server the customer runs.
bool TfrmPrincipal::ConfirmarInstalacaoFirebird() {
  return FPonte.Perguntar(TDonoMensagem::Janela, "Atualizador",
                          "Instalar o Firebird 3.0? O Firebird 2.5 instalado será removido.");
}

void TfrmPrincipal::btnBaixarFBClick() {
  const bool de64Bits = rdgSistemaOperacional->ItemIndex() == 1;
  ExecutarOperacao([this, pastas = PastasEscolhidas(), de64Bits] {
    if (!ConfirmarInstalacaoFirebird()) return;
    TomarPastaSistema(pastas);
    FSessao->InstalarFirebird(de64Bits);
  });
}

void TfrmPrincipal::edtCaminhoInstalacaoRightButtonClick() {
  SaveDialog->selectFile("Caminho da Insatalacao");
  if (SaveDialog->exec() != QDialog::Accepted || SaveDialog->selectedFiles().isEmpty()) return;
  edtCaminhoInstalacao->setText(
      PastaDoArquivo(QDir::toNativeSeparators(SaveDialog->selectedFiles().first())));
}

void TfrmPrincipal::Button2Click() {
  const std::string banco = Texto(edtCaminhoBD);
  const bool instalarFB = chkInstalarFB->isChecked();
  const bool de64Bits = rdgSistemaOperacional->ItemIndex() == 1;
  ExecutarOperacao([this, pastas = PastasEscolhidas(), banco, instalarFB, de64Bits] {
    if (instalarFB && !ConfirmarInstalacaoFirebird()) return;
    TomarPastaSistema(pastas);
    FSessao->MigrarBanco(banco, instalarFB, de64Bits);
  });
}

void TfrmPrincipal::edtCaminhoBDRightButtonClick() {
  OpenDialog->setNameFilter("BANCO (*.fdb)");
  if (OpenDialog->exec() != QDialog::Accepted || OpenDialog->selectedFiles().isEmpty()) return;
  edtCaminhoBD->setText(QDir::toNativeSeparators(OpenDialog->selectedFiles().first()));
}

void TfrmPrincipal::btnBaixarIBExpertClick() {
  ExecutarOperacao([this, pastas = PastasEscolhidas()] {
    TomarPastaInstalacao(pastas);
    FSessao->BaixarIBExpert();
  });
}
