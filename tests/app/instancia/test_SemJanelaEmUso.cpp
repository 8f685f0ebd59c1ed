// Two runs without a window on one installation: the second waits with a line saying so,
// goes on once the first ends, or gives up after --aguardar seconds; listings never wait.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "TempFolder.h"
#include "update/TravaInstalacao.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

std::string Ler(const std::string& pCaminho) {
  std::ifstream arquivo(pCaminho);
  std::stringstream texto;
  texto << arquivo.rdbuf();
  return texto.str();
}

// The Linux updater copied into a program folder of its own (it takes its folder from its
// real path), with settings whose store listens nowhere.
class TInstalacao {
 public:
  TInstalacao() {
    std::filesystem::create_directories(FPasta.Path("VEK/exe"));
    std::filesystem::copy_file(ATUALIZADOR_EXE, Programa());
    std::ofstream(FPasta.Path("VEK/exe/atualizador.ini"))
        << "[storage]\nservice_domain=.localhost:9\nprotocol=http\naccess_key_id=a\n"
           "secret_access_key=b\n";
  }
  std::string Pasta() const { return FPasta.Path("VEK/exe") + "/"; }
  std::string Programa() const { return FPasta.Path("VEK/exe/atualizador"); }

  // Starts the updater with `pArgumentos`; its output goes to saida-N.txt and erro-N.txt.
  pid_t Iniciar(const std::vector<std::string>& pArgumentos, int pNumero) {
    std::vector<std::string> argumentos = {Programa()};
    argumentos.insert(argumentos.end(), pArgumentos.begin(), pArgumentos.end());
    std::vector<char*> argv;
    for (std::string& a : argumentos) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t acoes;
    posix_spawn_file_actions_init(&acoes);
    posix_spawn_file_actions_addchdir_np(&acoes, FPasta.Path("").c_str());
    posix_spawn_file_actions_addopen(&acoes, 1, Saida(pNumero).c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&acoes, 2, Erro(pNumero).c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    pid_t pid = -1;
    posix_spawn(&pid, argv[0], &acoes, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&acoes);
    return pid;
  }
  std::string Saida(int pNumero) const { return FPasta.Path("saida-" + std::to_string(pNumero)); }
  std::string Erro(int pNumero) const { return FPasta.Path("erro-" + std::to_string(pNumero)); }

 private:
  TempFolder FPasta;
};

// The exit status, or -1 when the process ran past `pLimite` (then killed).
int Esperar(pid_t pPid, std::chrono::milliseconds pLimite) {
  const auto fim = std::chrono::steady_clock::now() + pLimite;
  int estado = 0;
  while (std::chrono::steady_clock::now() < fim) {
    if (waitpid(pPid, &estado, WNOHANG) == pPid) {
      if (WIFEXITED(estado)) return WEXITSTATUS(estado);
      return WIFSIGNALED(estado) ? 128 + WTERMSIG(estado) : -1;
    }
    std::this_thread::sleep_for(20ms);
  }
  kill(pPid, SIGKILL);
  waitpid(pPid, &estado, 0);
  return -1;
}

bool Espera(const std::string& pSaida) {
  return pSaida.find("AGUARDANDO O FIM DE OUTRA EXECUÇÃO DO ATUALIZADOR NESTA INSTALAÇÃO: ") !=
         std::string::npos;
}

TEST(SemJanelaEmUso, DesisteDepoisDoLimiteSemTocarNaInstalacao) {
  TInstalacao instalacao;
  auto outra = TTravaInstalacao::Tentar(instalacao.Pasta());
  ASSERT_TRUE(outra);
  for (const char* modo : {"--baixar-ibexpert", "--instalar-firebird"}) {
    SCOPED_TRACE(modo);
    const pid_t pid = instalacao.Iniciar({"--aguardar", "1", modo}, 1);
    EXPECT_EQ(Esperar(pid, 20s), 8);  // installation busy
    const std::string saida = Ler(instalacao.Saida(1));
    EXPECT_TRUE(Espera(saida)) << saida;
    // Nothing after the wait: the run never started its work.
    EXPECT_EQ(saida.substr(saida.find("4 - AGUARDANDO")).find("\n5 - "), std::string::npos)
        << saida;
    EXPECT_NE(Ler(instalacao.Erro(1)).find(TTravaInstalacao::TextoEmUso(instalacao.Pasta())),
              std::string::npos)
        << Ler(instalacao.Erro(1));
  }
}

TEST(SemJanelaEmUso, SegueQuandoAOutraTermina) {
  TInstalacao instalacao;
  auto outra = TTravaInstalacao::Tentar(instalacao.Pasta());
  ASSERT_TRUE(outra);
  const pid_t pid = instalacao.Iniciar({"--baixar-ibexpert"}, 1);
  for (int i = 0; i < 200 && !Espera(Ler(instalacao.Saida(1))); ++i) {
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(Espera(Ler(instalacao.Saida(1))));
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), 0) << "it did not wait";
  outra.reset();
  // The store listens nowhere: the run goes on and fails there, unreachable.
  EXPECT_EQ(Esperar(pid, 60s), 4);
  const std::string saida = Ler(instalacao.Saida(1));
  EXPECT_NE(saida.find("5 - A OUTRA EXECUÇÃO TERMINOU; SEGUINDO\n6 - "), std::string::npos)
      << saida;
  EXPECT_FALSE(std::filesystem::exists(TTravaInstalacao::Caminho(instalacao.Pasta())));
}

TEST(SemJanelaEmUso, ListagemNaoEsperaECtrlCParaAEspera) {
  TInstalacao instalacao;
  auto outra = TTravaInstalacao::Tentar(instalacao.Pasta());
  ASSERT_TRUE(outra);
  // The store listens nowhere: unreachable, and no wait for the installation.
  EXPECT_EQ(Esperar(instalacao.Iniciar({"--listar-versoes"}, 1), 60s), 4);
  EXPECT_FALSE(Espera(Ler(instalacao.Saida(1))));

  const pid_t pid = instalacao.Iniciar({"--executar", "20.1", "OrvantaERP.exe"}, 2);
  for (int i = 0; i < 200 && !Espera(Ler(instalacao.Saida(2))); ++i) {
    std::this_thread::sleep_for(50ms);
  }
  kill(pid, SIGINT);
  EXPECT_EQ(Esperar(pid, 10s), 130);
}

}  // namespace
