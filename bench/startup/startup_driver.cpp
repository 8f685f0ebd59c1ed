// Start-up of the updater's window as the program block does it (settings, window, show), timed to
// the window's first paint. Prints one line, in seconds: "exec_to_main main_to_window show_call
// show_to_painted exec_to_painted"; show_call holds the catalogue's loading, which the window does
// as it is first shown. The first argument is the CLOCK_REALTIME instant, in nanoseconds, at which
// the caller started the process, so loading the program counts too. With "bare" instead of a
// settings file an empty QMainWindow opens, the floor any Qt window pays.
#include <time.h>

#include <QApplication>
#include <QEvent>
#include <QMainWindow>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/TfrmPrincipal.h"
#include "update/Configuracoes.h"

namespace {

double Agora() {
  timespec t{};
  clock_gettime(CLOCK_REALTIME, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

class TSemCaixas : public IMensagens {
 public:
  void Mostrar(TDonoMensagem, const std::string&, const std::string&, TIconeMensagem) override {}
};

// Quits the loop at the window's first paint.
class TPrimeiraPintura : public QObject {
 public:
  double instante = 0;

 protected:
  bool eventFilter(QObject* pObjeto, QEvent* pEvento) override {
    if (instante == 0 && pEvento->type() == QEvent::Paint) {
      instante = Agora();
      QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    }
    return QObject::eventFilter(pObjeto, pEvento);
  }
};

}  // namespace

int main(int argc, char** argv) {
  const double inicioMain = Agora();
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s EXEC_REALTIME_NS SETTINGS.ini|bare\n", argv[0]);
    return 2;
  }
  const double inicioProcesso = std::strtod(argv[1], nullptr) / 1e9;
  const std::string ajustes = argv[2];
  QApplication aplicacao(argc, argv);
  TSemCaixas caixas;
  TPrimeiraPintura pintura;
  std::unique_ptr<QMainWindow> janela;
  if (ajustes == "bare") {
    janela = std::make_unique<QMainWindow>();
    janela->resize(384, 300);
  } else {
    janela = std::make_unique<TfrmPrincipal>(LerConfiguracoes(ajustes), caixas);
  }
  const double criada = Agora();
  janela->installEventFilter(&pintura);
  janela->show();  // the catalogue loads here, as at the program's start
  const double mostrada = Agora();
  QTimer::singleShot(5000, qApp, &QCoreApplication::quit);
  QApplication::exec();
  if (pintura.instante == 0) {
    std::fprintf(stderr, "no paint within 5 s\n");
    return 1;
  }
  std::printf("%.4f %.4f %.4f %.4f %.4f\n", inicioMain - inicioProcesso, criada - inicioMain,
              mostrada - criada, pintura.instante - mostrada, pintura.instante - inicioProcesso);
  return 0;
}
