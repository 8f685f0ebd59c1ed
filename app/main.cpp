// Program block: the window and its message loop. Given a mode, the operations run without
// any window and without Qt (see app/Headless.h).
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <thread>

#include "app/Headless.h"
#include "app/JanelaUnica.h"
#include "app/MensagensQt.h"
#include "app/TfrmPrincipal.h"
#include "app/TraducaoQt.h"
#include "platform/Console.h"
#include "platform/Platform.h"
#include "update/Configuracoes.h"

namespace {

// The settings, or nothing once the failure box has named the file and the line.
std::optional<TConfiguracoes> Configuracoes(const TLinhaComando& pLinha, IMensagens& pMensagens) {
  std::optional<TConfiguracoes> configuracoes;
  TratarFalha(pMensagens, [&] { configuracoes = LerConfiguracoes(pLinha.config); });
  return configuracoes;
}

int AbrirJanela(const TLinhaComando& pLinha) {
  // A second start shows the window already open instead of a second one on top of it.
  TJanelaUnica janelaUnica(platform::ExecutablePath());
  if (!janelaUnica.Assumir() && janelaUnica.ChamarPrimeira()) return 0;
  TMensagensQt mensagens;
  std::optional<TConfiguracoes> configuracoes = Configuracoes(pLinha, mensagens);
  if (!configuracoes) return 1;
  TfrmPrincipal frmPrincipal(std::move(*configuracoes), mensagens);
  mensagens.DefinirJanela(&frmPrincipal);
  QObject::connect(&janelaUnica, &TJanelaUnica::Chamada, &frmPrincipal, [&frmPrincipal] {
    frmPrincipal.LogSuporte().Registrar("OUTRA ABERTURA: JANELA TRAZIDA A FRENTE");
    TrazerParaFrente(frmPrincipal);
  });
  frmPrincipal.show();
  janelaUnica.Vigiar(frmPrincipal);
  return QApplication::exec();
}

// The window with the context menu of its first text box open over it, as a right click
// shows it: Qt's own texts in the operator's language.
QPixmap ComMenuDeContexto(TfrmPrincipal& pJanela) {
  QPixmap imagem = pJanela.grab();
  QLineEdit* caixa = pJanela.edtDiretorio;
  const std::unique_ptr<QMenu> menu(caixa->createStandardContextMenu());
  const QPoint canto = caixa->mapTo(&pJanela, QPoint(caixa->width() / 3, caixa->height() / 2));
  menu->popup(pJanela.mapToGlobal(canto));
  QApplication::processEvents();
  QPainter(&imagem).drawPixmap(canto, menu->grab());
  menu->hide();
  return imagem;
}

// Shows the window, saves its picture and ends; the exit status.
int CapturarJanela(const TLinhaComando& pLinha) {
  TMensagensQt mensagens;
  std::optional<TConfiguracoes> configuracoes = Configuracoes(pLinha, mensagens);
  if (!configuracoes) return 1;
  TfrmPrincipal janela(std::move(*configuracoes), mensagens);
  janela.show();
  // The picture shows how the start-up listing ended, as the operator sees it.
  const auto limite = std::chrono::steady_clock::now() +
                      std::chrono::milliseconds(TfrmPrincipal::kPrazoListagemMs + 5000);
  do {
    QApplication::processEvents(QEventLoop::AllEvents, 50);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while ((janela.CarregandoVersoes() || janela.OperacaoEmCurso()) &&
           std::chrono::steady_clock::now() < limite);
  QApplication::processEvents();
  const QPixmap imagem = pLinha.capturaComMenu ? ComMenuDeContexto(janela) : janela.grab();
  if (!imagem.save(QString::fromStdString(pLinha.captura), "PNG")) {
    platform::WriteStandard(platform::StandardStream::Error,
                            "Não foi possível gravar " + pLinha.captura + "\n");
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  TLinhaComando linha;
  try {
    linha = LerLinhaComando(platform::CommandLineArguments(argc, argv));
  } catch (const TErroLinhaComando& e) {
    platform::AttachToParentConsole();
    platform::WriteStandard(platform::StandardStream::Error,
                            std::string(e.what()) + "\n" + UsoLinhaComando() + "\n");
    return 2;
  }
  if (linha.modo != TModo::Janela && linha.modo != TModo::Captura) {
    platform::AttachToParentConsole();
    return ExecutarSemJanela(linha);
  }

  // A capture without a display still renders, offscreen.
  if (linha.modo == TModo::Captura && std::getenv("DISPLAY") == nullptr &&
      std::getenv("WAYLAND_DISPLAY") == nullptr && std::getenv("QT_QPA_PLATFORM") == nullptr) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  if (linha.modo == TModo::Janela) platform::ReleaseOwnConsole();
  QApplication aplicacao(argc, argv);
  QApplication::setApplicationName("Atualizador");
  QApplication::setApplicationDisplayName("Atualizador");
  InstalarTraducaoQt(aplicacao);
  return linha.modo == TModo::Captura ? CapturarJanela(linha) : AbrirJanela(linha);
}
