// Version catalogue and options menu of the main window.
#include <QAction>
#include <QFontMetrics>
#include <QLineEdit>

#include "app/TfrmPrincipal.h"
#include "update/Catalogo.h"
#include "update/Texto.h"

namespace {

// Lists the store's versions, fills the version box with them and turns the chosen version into a
// menu of update options. CarregarVersoes runs on the worker and touches no control; it leaves its
// result, or a reason in FMotivoFalhaListagem, for MostrarVersoes to show on the window's thread.
// Choosing or typing a version leads to CarregarOpcoes, which lists on the worker and rebuilds the
// menu once that has ended. The menu handlers then start an update run or the restore.
std::string ParaUtf8(const QString& pTexto) { return pTexto.toUtf8().toStdString(); }

// As much of `pTexto` as the label's lines hold, wrapped at words, with "…" when cut; the
// whole text stays in the tip and on the log page.
QString CabeNoRotulo(const QString& pTexto, const QLabel& pRotulo) {
  const QFontMetrics medidas(pRotulo.font());
  // The width is the label's, so wrapping matches what it shows; the height is only generous room,
  // so the measured height is what the text needs.
  const QRect area(0, 0, pRotulo.width(), 10000);
  const auto cabe = [&](const QString& pParte) {
    return medidas.boundingRect(area, Qt::TextWordWrap, pParte).height() <= pRotulo.height();
  };
  if (cabe(pTexto)) return pTexto;
  // Binary search for the longest prefix that still fits with its "…": `dentro` counts characters
  // taken to fit, `fora` characters that do not. With 100 characters of which 40 fit, the middles
  // 50, 25, 37, 43, 40 and 41 end at dentro 40, fora 41. Zero is never measured, so a label too
  // small for anything gets "…" alone.
  qsizetype dentro = 0, fora = pTexto.size();
  while (fora - dentro > 1) {
    const qsizetype meio = (dentro + fora) / 2;
    (cabe(pTexto.left(meio) + "…") ? dentro : fora) = meio;
  }
  return pTexto.left(dentro) + "…";
}

}  // namespace

std::optional<std::vector<std::string>> TfrmPrincipal::CarregarVersoes() {
  const std::string endereco = EnderecoDoArmazenamento(Configuracoes().armazenamento);
  // The previous listing's outcome is cleared before the new deadline is set, so an old timeout
  // cannot be taken for this one's.
  FPrazoEsgotado = false;
  FMotivoFalhaListagem.clear();
  FPrazoListagem = (std::chrono::steady_clock::now() + std::chrono::milliseconds(kPrazoListagemMs))
                       .time_since_epoch()
                       .count();
  try {
    std::vector<std::string> versoes = FSessao->CarregarVersoes();
    FPrazoListagem = 0;
    return versoes;
  } catch (const std::exception& erro) {
    // Cleared on failure as on success: 0 means no deadline, and one left standing would already
    // be past when a later operation runs.
    FPrazoListagem = 0;
    // A timeout and a closing window both end the listing with an exception. Only the closing one
    // stays silent; when the time has run out too, the failure is still reported.
    if (FCancelar && !FPrazoEsgotado) return std::nullopt;  // the window is closing
    FMotivoFalhaListagem = FPrazoEsgotado
                               ? ListagemSemResposta(endereco, (kPrazoListagemMs + 999) / 1000)
                               : FalhaAoListarVersoes(erro, endereco);
    AdicionarLog(FMotivoFalhaListagem);
    return std::nullopt;
  }
}

void TfrmPrincipal::MostrarVersoes(const std::optional<std::vector<std::string>>& pVersoes) {
  cbbPasta->setPlaceholderText(QString());
  if (!pVersoes) {
    if (FCancelar && !FPrazoEsgotado) return;  // the window is closing
    MostrarFalhaListagem(FMotivoFalhaListagem);
    // The operator may still type a folder name.
    if (!cbbPasta->isEditable()) {
      // Done only on the change to editable, so a second failure in a row keeps the text typed so
      // far and does not connect the signal twice. The line edit is created here and goes away,
      // with its connection, when the box stops being editable.
      cbbPasta->setEditable(true);
      cbbPasta->setInsertPolicy(QComboBox::NoInsert);
      cbbPasta->setCurrentIndex(-1);
      cbbPasta->clearEditText();
      // textEdited fires for the operator's typing only, not for text set by the program.
      connect(cbbPasta->lineEdit(), &QLineEdit::textEdited, this,
              [this] { Tratar([this] { cbbPastaChange(); }); });
    }
    return;
  }
  MostrarFalhaListagem("");
  // Listed after a failure: the box offers the versions again instead of free text.
  if (cbbPasta->isEditable()) cbbPasta->setEditable(false);
  QStringList entradas;
  for (const std::string& entrada : *pVersoes) entradas << QString::fromUtf8(entrada);
  cbbPasta->clear();
  cbbPasta->addItems(entradas);
  // Adding items to an empty box selects the first one; this leaves no version chosen until the
  // operator picks one.
  cbbPasta->setCurrentIndex(-1);
}

void TfrmPrincipal::MostrarFalhaListagem(const std::string& pMotivo) {
  const QString motivo = QString::fromUtf8(texto::ControlesEscapados(pMotivo));
  lblFalhaListagem->setText(CabeNoRotulo(motivo, *lblFalhaListagem));
  lblFalhaListagem->setToolTip(motivo);
  lblFalhaListagem->setVisible(!pMotivo.empty());
  btnTentarListar->setVisible(!pMotivo.empty());
}

void TfrmPrincipal::btnTentarListarClick() {
  // Checked before anything is shown: otherwise the box would say it is loading while the running
  // operation kept the listing from starting.
  if (FOperacaoEmCurso) return;
  MostrarFalhaListagem("");
  cbbPasta->setPlaceholderText("Carregando versões...");
  FCarregandoVersoes = true;
  ConcluirInicio();
}

void TfrmPrincipal::CarregarOpcoes() {
  const std::string entrada = ParaUtf8(cbbPasta->currentText());
  // Shared by both lambdas: the worker fills the list, and the end handler reads it after the
  // worker has been joined, so it needs no lock. The box's text is read beforehand because the
  // worker must not touch controls.
  auto itens = std::make_shared<std::vector<TItemMenu>>();
  ExecutarOperacao([this, entrada, itens] { *itens = FSessao->CarregarOpcoes(entrada); },
                   [this, itens](bool pConcluida) {
                     // A failed listing keeps the menu it had.
                     if (!pConcluida) return;
                     FListaArquivos = FSessao->ListaArquivos();
                     MontarMenu(*itens);
                     btnOpcoes->setMenu(popListaS3);
                   },
                   true);
}

void TfrmPrincipal::MontarMenu(const std::vector<TItemMenu>& pItens) {
  // Deletes the old items together with their connections, so the fixed options must be added
  // again at the end of each rebuild.
  popListaS3->clear();
  for (const TItemMenu& entrada : pItens) {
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
  connect(popListaS3->addAction("Versão completa"), &QAction::triggered, this,
          [this] { Tratar([this] { mniVersaoCompletaClick(); }); });
  connect(popListaS3->addAction("Atualizar Schemas"), &QAction::triggered, this,
          [this] { Tratar([this] { mniAtualizarSchemas1Click(); }); });
  connect(popListaS3->addAction("Atualizar DLL"), &QAction::triggered, this,
          [this] { Tratar([this] { mniAtualizarDLLClick(); }); });
  connect(popListaS3->addAction("Atualizar Relatorios"), &QAction::triggered, this,
          [this] { Tratar([this] { mniAtualizarRelatrios1Click(); }); });
  connect(popListaS3->addAction("Restaurar versão anterior"), &QAction::triggered, this,
          [this] { Tratar([this] { mniRestaurarVersaoAnteriorClick(); }); });
}

void TfrmPrincipal::cbbPastaChange() {
  // Several edits during a listing set the same flag and so cause one reload, with the text the
  // box holds by then. During any other operation the change is dropped.
  if (FOperacaoEmCurso) {
    // Only the editable box can change during a listing: its options follow the last text.
    if (FListagemEmCurso) FRecarregarDepois = true;
    return;
  }
  CarregarOpcoes();
}

void TfrmPrincipal::btnRecarregarClick() {
  if (FOperacaoEmCurso) return;
  CarregarOpcoes();
}

void TfrmPrincipal::mniArquivoClick(QAction* pItem) {
  ExecutarOpcao(TOpcao::Arquivo(ParaUtf8(pItem->data().toString())));
}

void TfrmPrincipal::mniVersaoCompletaClick() { ExecutarOpcao(TOpcao::VersaoInteira(), true); }

void TfrmPrincipal::mniAtualizarSchemas1Click() {
  ExecutarOpcao(TOpcao::DoPacote(TPacote::Schemas));
}

void TfrmPrincipal::mniAtualizarDLLClick() { ExecutarOpcao(TOpcao::DoPacote(TPacote::DLL)); }

void TfrmPrincipal::mniAtualizarRelatrios1Click() {
  ExecutarOpcao(TOpcao::DoPacote(TPacote::Relatorios));
}

void TfrmPrincipal::mniRestaurarVersaoAnteriorClick() { RestaurarVersaoAnterior(); }
