#include "app/MensagensQt.h"

#include <QMessageBox>
#include <QPushButton>

namespace {

QMessageBox::Icon IconeQt(TIconeMensagem pIcone) {
  switch (pIcone) {
    case TIconeMensagem::Informacao:
      return QMessageBox::Information;
    case TIconeMensagem::Aviso:
      return QMessageBox::Warning;
    case TIconeMensagem::Erro:
      return QMessageBox::Critical;
    case TIconeMensagem::Nenhum:
      break;
  }
  return QMessageBox::NoIcon;
}

}  // namespace

void TMensagensQt::Mostrar(TDonoMensagem pDono, const std::string& pTitulo,
                           const std::string& pTexto, TIconeMensagem pIcone) {
  // Without an owner the box is centred on the screen.
  QMessageBox caixa(IconeQt(pIcone), QString::fromUtf8(pTitulo), QString::fromUtf8(pTexto),
                    QMessageBox::Ok, pDono == TDonoMensagem::Janela ? FJanela : nullptr);
  caixa.exec();
}

bool TMensagensQt::Perguntar(TDonoMensagem pDono, const std::string& pTitulo,
                             const std::string& pTexto) {
  QMessageBox caixa(QMessageBox::Question, QString::fromUtf8(pTitulo), QString::fromUtf8(pTexto),
                    QMessageBox::Yes | QMessageBox::No,
                    pDono == TDonoMensagem::Janela ? FJanela : nullptr);
  caixa.button(QMessageBox::Yes)->setText("Sim");
  caixa.button(QMessageBox::No)->setText("Não");
  // Enter or a stray click on the default answers no.
  caixa.setDefaultButton(QMessageBox::No);
  caixa.setEscapeButton(QMessageBox::No);
  return caixa.exec() == QMessageBox::Yes;
}
