// Program block: the window and its message loop. Given a mode, the operations run without
// any window and without Qt (see app/Headless.h).
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "app/Headless.h"
#include "app/MensagensQt.h"
#include "app/TfrmPrincipal.h"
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
  TMensagensQt mensagens;
  std::optional<TConfiguracoes> configuracoes = Configuracoes(pLinha, mensagens);
  if (!configuracoes) return 1;
  TfrmPrincipal frmPrincipal(std::move(*configuracoes), mensagens);
  mensagens.DefinirJanela(&frmPrincipal);
  frmPrincipal.show();
  return QApplication::exec();
}

// Shows the window, saves its picture and ends; the exit status.
int CapturarJanela(const TLinhaComando& pLinha) {
  TMensagensQt mensagens;
  std::optional<TConfiguracoes> configuracoes = Configuracoes(pLinha, mensagens);
  if (!configuracoes) return 1;
  TfrmPrincipal janela(std::move(*configuracoes), mensagens);
  janela.show();
  QApplication::processEvents();
  if (!janela.grab().save(QString::fromStdString(pLinha.captura), "PNG")) {
    std::fprintf(stderr, "Nao foi possivel gravar %s\n", pLinha.captura.c_str());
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
    std::fprintf(stderr, "%s\n%s\n", e.what(), UsoLinhaComando().c_str());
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
  QApplication aplicacao(argc, argv);
  QApplication::setApplicationName("Atualizador");
  QApplication::setApplicationDisplayName("Atualizador");
  return linha.modo == TModo::Captura ? CapturarJanela(linha) : AbrirJanela(linha);
}
