// CPU time of a wait for a program that sleeps: the window's runner, the platform wait with
// no window, and a busy wait that pumps and polls back to back.
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <QApplication>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "app/TfrmPrincipal.h"
#include "platform/Platform.h"
#include "update/Executar.h"

extern char** environ;

namespace {

class TSemCaixas : public IMensagens {
 public:
  void Mostrar(TDonoMensagem, const std::string&, const std::string&, TIconeMensagem) override {}
};

double Segundos(const timeval& tempo) { return tempo.tv_sec + tempo.tv_usec / 1e6; }

void Medir(const char* nome, const std::function<void()>& espera) {
  rusage antes{}, depois{};
  getrusage(RUSAGE_SELF, &antes);
  const auto inicio = std::chrono::steady_clock::now();
  espera();
  const std::chrono::duration<double> decorrido = std::chrono::steady_clock::now() - inicio;
  getrusage(RUSAGE_SELF, &depois);
  std::printf("| %-34s | %6.2f | %8.3f | %8.3f |\n", nome, decorrido.count(),
              Segundos(depois.ru_utime) - Segundos(antes.ru_utime),
              Segundos(depois.ru_stime) - Segundos(antes.ru_stime));
  std::fflush(stdout);
}

// The literal loop: pump once, ask whether the process has ended, again, with no pause.
void EsperaOcupada(const std::string& pSegundos) {
  std::string script = "sleep " + pSegundos;
  char* argv[] = {const_cast<char*>("/bin/sh"), const_cast<char*>("-c"), script.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv, environ) != 0) return;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) QCoreApplication::processEvents();
}

}  // namespace

int main(int argc, char** argv) {
  QApplication aplicacao(argc, argv);
  const std::string segundos = argc > 1 ? argv[1] : "3";
  const auto pasta = std::filesystem::temp_directory_path() / "bench-runner";
  std::filesystem::create_directories(pasta);
  const std::string lote = (pasta / "instalacao.bat").string();
  std::ofstream(lote, std::ios::binary) << "sleep " << segundos << "\r\n";

  TSemCaixas caixas;
  TfrmPrincipal janela(TConfiguracoes{}, caixas, TAmbiente{});
  janela.show();

  std::printf("Program: a batch that sleeps %s s\n\n", segundos.c_str());
  std::printf("| %-34s | %6s | %8s | %8s |\n", "wait", "wall s", "user s", "system s");
  std::printf("|%s|%s|%s|%s|\n", std::string(36, '-').c_str(), std::string(8, '-').c_str(),
              std::string(10, '-').c_str(), std::string(10, '-').c_str());
  Medir("ExecutarAguardar (window, pidfd)", [&] { ExecutarAguardar(janela.Relatores(), lote); });
  Medir("platform::OpenAndWait, no window",
        [&] { static_cast<void>(platform::OpenAndWait(lote, {}, platform::MessagePump{})); });
  Medir("busy: processEvents + waitpid", [&] { EsperaOcupada(segundos); });
  // Last: after exit() every event loop of this process returns at once.
  QCoreApplication::exit(0);
  Medir("ExecutarAguardar after exit()", [&] { ExecutarAguardar(janela.Relatores(), lote); });
  std::filesystem::remove_all(pasta);
  return 0;
}
