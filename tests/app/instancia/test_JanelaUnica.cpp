// One window per user and updater: a second start brings the first window to the front and
// ends; once the first is gone (even killed), the next start keeps the window.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QWidget>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "JanelaMostrada.h"
#include "RelatoresGravados.h"
#include "TempFolder.h"
#include "app/JanelaUnica.h"
#include "app/TfrmPrincipal.h"
#include "update/TravaInstalacao.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

bool Aguardar(const std::function<bool()>& pCondicao, std::chrono::milliseconds pLimite) {
  const auto fim = std::chrono::steady_clock::now() + pLimite;
  while (!pCondicao()) {
    if (std::chrono::steady_clock::now() > fim) return false;
    QApplication::processEvents();
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

TEST(JanelaUnica, SegundaAberturaChamaAPrimeira) {
  TempFolder pasta;
  const std::string programa = pasta.Path("exe/atualizador");
  auto primeira = std::make_unique<TJanelaUnica>(programa);
  ASSERT_TRUE(primeira->Assumir());
  QWidget janela;
  janela.show();
  primeira->Vigiar(janela);
  int chamadas = 0;
  QObject::connect(primeira.get(), &TJanelaUnica::Chamada, [&chamadas] { ++chamadas; });

  // The console twin beside it is the same updater.
  TJanelaUnica segunda(pasta.Path("exe/atualizador.com"));
  EXPECT_EQ(segunda.Nome(), primeira->Nome());
  EXPECT_FALSE(segunda.Assumir());
  EXPECT_TRUE(segunda.ChamarPrimeira(2000));
  EXPECT_TRUE(Aguardar([&] { return chamadas == 1; }, 5s));

  // Another updater is another window.
  TJanelaUnica outra(pasta.Path("outra/atualizador"));
  EXPECT_NE(outra.Nome(), primeira->Nome());
  EXPECT_TRUE(outra.Assumir());

  primeira.reset();
  TJanelaUnica terceira(programa);
  EXPECT_TRUE(terceira.Assumir());
  // With no first window, a call finds nobody.
  TJanelaUnica ninguem(pasta.Path("ninguem/atualizador"));
  EXPECT_FALSE(ninguem.ChamarPrimeira(300));
}

// A window's operation on an installation that a run without a window holds is refused with
// the reason, and changes nothing; once free, the operation runs and holds it in turn.
TEST(JanelaUnica, OperacaoDaJanelaRecusadaEnquantoOutraExecucaoUsaAInstalacao) {
  TempFolder pasta;
  std::filesystem::create_directories(pasta.Path("VEK/exe"));
  TAmbiente ambiente;
  ambiente.caminhoExecutavel = pasta.Path("VEK/exe/atualizador");
  ambiente.pastaTrabalho = pasta.Path("");
  TConfiguracoes config;
  config.armazenamento.serviceDomain = ".localhost:9";
  config.armazenamento.protocol = "http";
  TMensagensGravadas caixas;
  TfrmPrincipal janela(config, caixas, ambiente);
  const std::string programa = janela.PastaPrograma();
  // The installation folder the start-up would have put in its box.
  janela.edtCaminhoInstalacao->setText(QString::fromStdString(programa));
  {
    auto outra = TTravaInstalacao::Tentar(programa);
    ASSERT_TRUE(outra);
    janela.btnBaixarIBExpert->click();
    AguardarOperacao(janela);
    ASSERT_EQ(caixas.caixas.size(), 1u);
    EXPECT_EQ(caixas.caixas[0].texto, TTravaInstalacao::TextoEmUso(programa));
    EXPECT_FALSE(janela.OperacaoEmCurso());
    EXPECT_TRUE(janela.btnBaixarIBExpert->isEnabled());
  }
  caixas.caixas.clear();
  // Free now: the operation runs (and fails on the store that listens nowhere), not refused.
  janela.btnBaixarIBExpert->click();
  AguardarOperacao(janela);
  ASSERT_FALSE(caixas.caixas.empty());
  EXPECT_NE(caixas.caixas[0].texto, TTravaInstalacao::TextoEmUso(programa));
  EXPECT_TRUE(TTravaInstalacao::Tentar(programa)) << "the window kept the installation";
}

// The real program, started as an operator starts it.
class TPrograma {
 public:
  TPrograma() {
    std::filesystem::create_directories(FPasta.Path("VEK/exe"));
    std::filesystem::copy_file(ATUALIZADOR_EXE, Caminho());
    std::ofstream(FPasta.Path("VEK/exe/atualizador.ini"))
        << "[storage]\nservice_domain=.localhost:9\nprotocol=http\naccess_key_id=a\n"
           "secret_access_key=b\n";
  }
  std::string Caminho() const { return FPasta.Path("VEK/exe/atualizador"); }
  std::string LogSuporte() const {
    std::ifstream arquivo(FPasta.Path("VEK/exe/atualizador.log"));
    std::stringstream texto;
    texto << arquivo.rdbuf();
    return texto.str();
  }
  pid_t Abrir() {
    std::string caminho = Caminho();
    char* argv[] = {caminho.data(), nullptr};
    posix_spawn_file_actions_t acoes;
    posix_spawn_file_actions_init(&acoes);
    posix_spawn_file_actions_addchdir_np(&acoes, FPasta.Path("").c_str());
    posix_spawn_file_actions_addopen(&acoes, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&acoes, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    posix_spawn(&pid, argv[0], &acoes, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&acoes);
    return pid;
  }

 private:
  TempFolder FPasta;
};

// The exit status, or -1 while it still runs after `pLimite`.
int Terminou(pid_t pPid, std::chrono::milliseconds pLimite) {
  int estado = 0;
  const bool fim = Aguardar([&] { return waitpid(pPid, &estado, WNOHANG) == pPid; }, pLimite);
  return fim && WIFEXITED(estado) ? WEXITSTATUS(estado) : -1;
}

void Matar(pid_t pPid) {
  kill(pPid, SIGKILL);
  waitpid(pPid, nullptr, 0);
}

TEST(JanelaUnica, ProgramaAbertoDuasVezesFicaComUmaJanela) {
  TPrograma programa;
  const std::string nome = TJanelaUnica(programa.Caminho()).Nome();
  const pid_t primeira = programa.Abrir();
  const char* temporaria = std::getenv("TMPDIR");
  const std::string socket =
      std::string(temporaria && *temporaria ? temporaria : "/tmp") + "/" + nome + ".socket";
  ASSERT_TRUE(Aguardar([&] { return std::filesystem::exists(socket); }, 20s));

  EXPECT_EQ(Terminou(programa.Abrir(), 20s), 0);
  EXPECT_EQ(Terminou(primeira, 0ms), -1) << "the first window closed";
  EXPECT_TRUE(Aguardar(
      [&] {
        return programa.LogSuporte().find("OUTRA ABERTURA: JANELA TRAZIDA A FRENTE") !=
               std::string::npos;
      },
      10s))
      << programa.LogSuporte();

  // A first window that was killed leaves its files; the next start keeps the window.
  Matar(primeira);
  const pid_t nova = programa.Abrir();
  EXPECT_EQ(Terminou(nova, 2s), -1) << "the start after a killed window did not stay";
  EXPECT_EQ(Terminou(programa.Abrir(), 20s), 0);
  Matar(nova);
}

}  // namespace
