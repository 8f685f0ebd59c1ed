// The outside program runner: opens a file and waits for it with the window live.
#include <QEventLoop>
#include <QSocketNotifier>

#ifndef _WIN32
#include <poll.h>
#endif

#include "app/TfrmPrincipal.h"
#include "platform/Platform.h"

#ifndef _WIN32
namespace {

// Blocks in an event loop until the descriptor is readable, so the window answers every
// message as it arrives and the wait costs no processor time.
void AguardarMensagensOuDescritor(int pDescritor) {
  QEventLoop laco;
  QSocketNotifier aviso(pDescritor, QSocketNotifier::Read);
  QObject::connect(&aviso, &QSocketNotifier::activated, &laco, &QEventLoop::quit);
  // Once the application has been told to quit, every event loop returns at once: the
  // rest of the wait then blocks on the descriptor alone instead of spinning.
  if (laco.exec() < 0) {
    pollfd entrada{pDescritor, POLLIN, 0};
    poll(&entrada, 1, -1);
  }
}

}  // namespace
#endif

std::optional<int> TfrmPrincipal::ExecutarAguardar(
    const std::string& pComando, bool pMinimizado,
    const std::vector<std::pair<std::string, std::string>>& pAmbiente) {
  AdicionarLog("Executando: " + QString::fromStdString(pComando));
  platform::MessagePump bomba;
  bomba.processPending = [this] { ProcessarMensagens(); };
#ifndef _WIN32
  bomba.waitForMessagesOrFd = AguardarMensagensOuDescritor;
#endif
  return platform::OpenAndWait(pComando, pMinimizado, pAmbiente, bomba);
}
