// Program block: the window and the storage module, then the message loop. Given
// arguments, the same window works unseen (see app/Headless.h).
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/Configuracoes.h"
#include "app/Headless.h"
#include "app/MensagensQt.h"
#include "app/TfrmPrincipal.h"
#include "platform/Platform.h"
#include "storage/TdmAmazon.h"

namespace {

// Without a display the unseen modes still need a platform for their widgets.
void PrepararSemTela() {
  if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr &&
      std::getenv("QT_QPA_PLATFORM") == nullptr) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
}

int AbrirJanela(const TLinhaComando& pLinha) {
  TMensagensQt mensagens;
  TfrmPrincipal frmPrincipal(CarregarConfiguracoesArquivo(pLinha.config), mensagens);
  std::unique_ptr<TdmAmazon> dmAmazon;
  frmPrincipal.Tratar([&] {
    dmAmazon = std::make_unique<TdmAmazon>(frmPrincipal.Configuracoes().armazenamento);
    frmPrincipal.dmAmazon = dmAmazon.get();
  });
  frmPrincipal.show();
  return QApplication::exec();
}

// True when the line names a mode other than the window.
bool PedeModoSemJanela(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string argumento = argv[i];
    if (argumento == "--config" || argumento == "--bits") {
      ++i;
    } else if (argumento.rfind("--", 0) == 0) {
      return true;
    }
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (PedeModoSemJanela(argc, argv)) {
    platform::AttachToParentConsole();
    PrepararSemTela();
  }
  QApplication aplicacao(argc, argv);
  QApplication::setApplicationName("Atualizador");
  QApplication::setApplicationDisplayName("Atualizador");

  TLinhaComando linha;
  try {
    linha = LerLinhaComando(QApplication::arguments().mid(1));
  } catch (const TErroLinhaComando& e) {
    std::fprintf(stderr, "%s\n%s\n", e.what(), UsoLinhaComando().toUtf8().constData());
    return 2;
  }
  switch (linha.modo) {
    case TModo::Janela:
      return AbrirJanela(linha);
    case TModo::Captura:
      return CapturarJanela(linha);
    default:
      return ExecutarSemJanela(linha);
  }
}
