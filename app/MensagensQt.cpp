#include "app/MensagensQt.h"

#include <QMessageBox>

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

void TMensagensQt::Mostrar(QWidget* dono, const QString& titulo, const QString& texto,
                           TIconeMensagem icone) {
  // Without an owner the box is centred on the screen.
  QMessageBox caixa(IconeQt(icone), titulo, texto, QMessageBox::Ok, dono);
  caixa.exec();
}
