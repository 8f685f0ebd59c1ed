// Version catalogue and options menu of the main window.
#include <QAction>
#include <QLineEdit>

#include "app/TfrmPrincipal.h"
#include "update/Catalogo.h"

namespace {

std::string ParaUtf8(const QString& pTexto) { return pTexto.toUtf8().toStdString(); }

}  // namespace

void TfrmPrincipal::CarregarVersoes() {
  const std::string endereco = EnderecoDoArmazenamento(Configuracoes().armazenamento);
  std::vector<std::string> versoes;
  FPrazoEsgotado = false;
  FPrazoListagem = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPrazoListagemMs);
  try {
    versoes = FSessao->CarregarVersoes();
    FPrazoListagem.reset();
  } catch (const std::exception& erro) {
    FPrazoListagem.reset();
    cbbPasta->setPlaceholderText(QString());
    if (FCancelar && !FPrazoEsgotado) return;  // the window is closing
    AdicionarLog(FPrazoEsgotado ? ListagemSemResposta(endereco, (kPrazoListagemMs + 999) / 1000)
                                : FalhaAoListarVersoes(erro, endereco));
    // The operator may still type a folder name.
    if (!cbbPasta->isEditable()) {
      cbbPasta->setEditable(true);
      cbbPasta->setInsertPolicy(QComboBox::NoInsert);
      cbbPasta->setCurrentIndex(-1);
      cbbPasta->clearEditText();
      connect(cbbPasta->lineEdit(), &QLineEdit::textEdited, this,
              [this] { Tratar([this] { cbbPastaChange(); }); });
    }
    return;
  }
  cbbPasta->setPlaceholderText(QString());
  QStringList entradas;
  for (const std::string& entrada : versoes) entradas << QString::fromUtf8(entrada);
  cbbPasta->clear();
  cbbPasta->addItems(entradas);
  cbbPasta->setCurrentIndex(-1);
}

void TfrmPrincipal::CarregarOpcoes() {
  const std::vector<TItemMenu> itens = FSessao->CarregarOpcoes(ParaUtf8(cbbPasta->currentText()));
  FListaArquivos = FSessao->ListaArquivos();
  popListaS3->clear();
  for (const TItemMenu& entrada : itens) {
    if (entrada.tipo != TItemMenu::TTipo::Arquivo) continue;
    // "&&" shows one "&": Qt would take a single one as an accelerator mark.
    QAction* item = popListaS3->addAction(QString::fromUtf8(entrada.legenda).replace("&", "&&"));
    // The item keeps the file's own name: the caption shows control characters escaped.
    item->setData(QString::fromUtf8(entrada.opcao->NomeArquivo()));
    connect(item, &QAction::triggered, this,
            [this, item] { Tratar([this, item] { mniArquivoClick(item); }); });
  }
  AdicionarOpcoesFixas();
}

void TfrmPrincipal::AdicionarOpcoesFixas() {
  popListaS3->addSeparator();
  connect(popListaS3->addAction("Atualizar Schemas"), &QAction::triggered, this,
          [this] { Tratar([this] { mniAtualizarSchemas1Click(); }); });
  connect(popListaS3->addAction("Atualizar DLL"), &QAction::triggered, this,
          [this] { Tratar([this] { mniAtualizarDLLClick(); }); });
  connect(popListaS3->addAction("Atualizar Relatorios"), &QAction::triggered, this,
          [this] { Tratar([this] { mniAtualizarRelatrios1Click(); }); });
  connect(popListaS3->addAction("Restaurar versao anterior"), &QAction::triggered, this,
          [this] { Tratar([this] { mniRestaurarVersaoAnteriorClick(); }); });
}

void TfrmPrincipal::cbbPastaChange() {
  CarregarOpcoes();
  btnOpcoes->setMenu(popListaS3);
}

void TfrmPrincipal::btnRecarregarClick() {
  CarregarOpcoes();
  btnOpcoes->setMenu(popListaS3);
}

void TfrmPrincipal::mniArquivoClick(QAction* pItem) {
  ExecutarOpcao(TOpcao::Arquivo(ParaUtf8(pItem->data().toString())));
}

void TfrmPrincipal::mniAtualizarSchemas1Click() {
  ExecutarOpcao(TOpcao::DoPacote(TPacote::Schemas));
}

void TfrmPrincipal::mniAtualizarDLLClick() { ExecutarOpcao(TOpcao::DoPacote(TPacote::DLL)); }

void TfrmPrincipal::mniAtualizarRelatrios1Click() {
  ExecutarOpcao(TOpcao::DoPacote(TPacote::Relatorios));
}

void TfrmPrincipal::mniRestaurarVersaoAnteriorClick() { RestaurarVersaoAnterior(); }
