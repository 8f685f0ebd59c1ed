/*
 * Shows messages, failures and questions as modal Qt boxes, each call returning once the operator
 * has closed the box. Mostrar and MostrarFalha both go through Caixa, the second with an extra
 * line about the error code; Perguntar builds its own box, since it needs two buttons and an
 * answer. Text arrives as UTF-8 and becomes QString here, and FJanela is the parent only when the
 * caller names the window as owner.
 */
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

void TMensagensQt::Caixa(TDonoMensagem pDono, const std::string& pTitulo, const std::string& pTexto,
                         TIconeMensagem pIcone, const std::string& pCodigo) {
  // Without an owner the box is centred on the screen.
  QMessageBox caixa(IconeQt(pIcone), QString::fromUtf8(pTitulo), QString::fromUtf8(pTexto),
                    QMessageBox::Ok, pDono == TDonoMensagem::Janela ? FJanela : nullptr);
  // With no code the informative text stays unset, and the box shows the main text alone.
  if (!pCodigo.empty()) caixa.setInformativeText(QString::fromUtf8(pCodigo));
  caixa.exec();
}

void TMensagensQt::Mostrar(TDonoMensagem pDono, const std::string& pTitulo,
                           const std::string& pTexto, TIconeMensagem pIcone) {
  Caixa(pDono, pTitulo, pTexto, pIcone, {});
}

void TMensagensQt::MostrarFalha(TDonoMensagem pDono, const std::string& pTitulo,
                                const TFalha& pFalha, TIconeMensagem pIcone) {
  const TDescricaoCodigo& codigo = Descricao(pFalha.codigo);
  // A failure of no known cause has nothing to add.
  const std::string linha = pFalha.codigo == TCodigoErro::Falha
                                ? std::string()
                                : "Código " + std::to_string(static_cast<int>(pFalha.codigo)) +
                                      " (" + codigo.nome + "): " + codigo.texto;
  Caixa(pDono, pTitulo, pFalha.mensagem, pIcone, linha);
}

bool TMensagensQt::Perguntar(TDonoMensagem pDono, const std::string& pTitulo,
                             const std::string& pTexto) {
  QMessageBox caixa(QMessageBox::Question, QString::fromUtf8(pTitulo), QString::fromUtf8(pTexto),
                    QMessageBox::Yes | QMessageBox::No,
                    pDono == TDonoMensagem::Janela ? FJanela : nullptr);
  // Only the captions change: the buttons stay the standard Yes and No, so the result of exec is
  // still compared with those.
  caixa.button(QMessageBox::Yes)->setText("Sim");
  caixa.button(QMessageBox::No)->setText("Não");
  // Enter or a stray click on the default answers no.
  caixa.setDefaultButton(QMessageBox::No);
  // Escape and the box's close button also answer no, so true needs a press on "Sim".
  caixa.setEscapeButton(QMessageBox::No);
  return caixa.exec() == QMessageBox::Yes;
}
