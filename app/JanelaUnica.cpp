#include "app/JanelaUnica.h"

#include <QCryptographicHash>
#include <QFileInfo>

namespace {

// "atualizador-" and a digest of the user and the executable's folder: a name that every
// start of the same updater by the same user computes alike, through atualizador.exe or its
// console twin atualizador.com.
std::string NomeDaInstancia(const std::string& pCaminhoExecutavel) {
  QString caminho = QFileInfo(QString::fromStdString(pCaminhoExecutavel)).absolutePath();
#ifdef _WIN32
  caminho = caminho.toLower();  // Windows names ignore letter case
#endif
  QString usuario = qEnvironmentVariable("USERNAME");
  if (usuario.isEmpty()) usuario = qEnvironmentVariable("USER");
  const QByteArray digest =
      QCryptographicHash::hash((usuario + '\n' + caminho).toUtf8(), QCryptographicHash::Sha256);
  return "atualizador-" + digest.toHex().left(24).toStdString();
}

}  // namespace

TJanelaUnica::TJanelaUnica(const std::string& pCaminhoExecutavel, QObject* pPai)
    : QObject(pPai), FNome(NomeDaInstancia(pCaminhoExecutavel)) {}

bool TJanelaUnica::Assumir() {
  try {
    FPrimeira = platform::FirstWindow::TryBecome(FNome);
  } catch (const std::exception&) {
    return true;
  }
  return FPrimeira != nullptr;
}

void TJanelaUnica::Vigiar(QWidget& pJanela) {
  if (!FPrimeira) return;
  FPrimeira->Mark(reinterpret_cast<void*>(pJanela.winId()));
  const int pedidos = FPrimeira->RequestDescriptor();
  if (pedidos < 0) return;
  FPedidos = std::make_unique<QSocketNotifier>(pedidos, QSocketNotifier::Read);
  connect(FPedidos.get(), &QSocketNotifier::activated, this, [this] {
    if (FPrimeira->TakeRequests()) emit Chamada();
  });
}

bool TJanelaUnica::ChamarPrimeira(int pEsperaMs) {
  return platform::BringFirstWindowToFront(FNome, pEsperaMs);
}

void TrazerParaFrente(QWidget& pJanela) {
  pJanela.setWindowState(pJanela.windowState() & ~Qt::WindowMinimized);
  pJanela.show();
  pJanela.raise();
  pJanela.activateWindow();
}
