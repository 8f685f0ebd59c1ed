// One run at a time on an installation: the lock file, the wait with its log line, the
// bound, the cancel. Portable: it also runs under Wine (tests/windows/program).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "TempFolder.h"
#include "http/Http.h"
#include "update/TravaInstalacao.h"

#ifndef _WIN32
#include <spawn.h>
#include <sys/wait.h>
extern char** environ;
#endif

namespace {

using namespace std::chrono_literals;

class TLinhas : public ILog {
 public:
  void AdicionarLog(const std::string& pTexto) override { linhas.push_back(pTexto); }
  std::vector<std::string> linhas;
};

bool Existe(const std::string& pCaminho) {
  return std::filesystem::exists(CaminhoDeTeste(pCaminho));
}

TEST(TravaInstalacao, UmaExecucaoPorVezEArquivoSaiComATrava) {
  TempFolder pasta;
  const std::string trava = TTravaInstalacao::Caminho(pasta.Path(""));
  {
    auto primeira = TTravaInstalacao::Tentar(pasta.Path(""));
    ASSERT_TRUE(primeira);
    EXPECT_TRUE(Existe(trava));
    EXPECT_FALSE(TTravaInstalacao::Tentar(pasta.Path("")));
    EXPECT_FALSE(TTravaInstalacao::Tentar(pasta.Path("")));
  }
  EXPECT_FALSE(Existe(trava));
  EXPECT_TRUE(TTravaInstalacao::Tentar(pasta.Path("")));
  // Another installation is another lock.
  TempFolder outra;
  auto aqui = TTravaInstalacao::Tentar(pasta.Path(""));
  EXPECT_TRUE(TTravaInstalacao::Tentar(outra.Path("")));
}

TEST(TravaInstalacao, EsperaComUmaLinhaESegueQuandoAOutraTermina) {
  TempFolder pasta;
  auto outra = TTravaInstalacao::Tentar(pasta.Path(""));
  ASSERT_TRUE(outra);
  std::thread fim([&outra] {
    std::this_thread::sleep_for(600ms);
    outra.reset();
  });
  TLinhas log;
  const auto inicio = std::chrono::steady_clock::now();
  auto minha = TTravaInstalacao::Aguardar(pasta.Path(""), log, 30s, [] { return false; });
  fim.join();
  EXPECT_TRUE(minha);
  EXPECT_GE(std::chrono::steady_clock::now() - inicio, 500ms);
  ASSERT_EQ(log.linhas.size(), 2u);
  EXPECT_EQ(log.linhas[0], "AGUARDANDO O FIM DE OUTRA EXECUCAO DO ATUALIZADOR NESTA INSTALACAO: " +
                               pasta.Path(""));
  EXPECT_EQ(log.linhas[1], "A OUTRA EXECUCAO TERMINOU; SEGUINDO");
}

TEST(TravaInstalacao, LivreNaoEsperaNemEscreve) {
  TempFolder pasta;
  TLinhas log;
  EXPECT_TRUE(TTravaInstalacao::Aguardar(pasta.Path(""), log, 0s, [] { return false; }));
  EXPECT_TRUE(log.linhas.empty());
}

TEST(TravaInstalacao, DesisteDepoisDoLimiteOuQuandoCancelada) {
  TempFolder pasta;
  auto outra = TTravaInstalacao::Tentar(pasta.Path(""));
  TLinhas log;
  try {
    TTravaInstalacao::Aguardar(pasta.Path(""), log, 400ms, [] { return false; });
    FAIL() << "waited without a bound";
  } catch (const http::ECancelled&) {
    FAIL() << "not cancelled";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(TTravaInstalacao::TextoEmUso(pasta.Path(""))),
              std::string::npos)
        << e.what();
  }
  EXPECT_EQ(log.linhas.size(), 1u);
  EXPECT_THROW(TTravaInstalacao::Aguardar(pasta.Path(""), log, 30s, [] { return true; }),
               http::ECancelled);
  EXPECT_TRUE(outra);
}

TEST(TravaInstalacao, SemComoReservarSegueComUmaLinha) {
  TempFolder pasta;
  TLinhas log;
  auto trava = TTravaInstalacao::Aguardar(pasta.Path("nao-existe"), log, 30s, [] { return false; });
  ASSERT_TRUE(trava);
  EXPECT_FALSE(trava->Motivo().empty());
  ASSERT_EQ(log.linhas.size(), 1u);
  EXPECT_EQ(log.linhas[0].rfind("SEGUINDO SEM RESERVAR A INSTALACAO: ", 0), 0u) << log.linhas[0];
  EXPECT_NE(log.linhas[0].find("nao-existe"), std::string::npos) << log.linhas[0];
}

#ifndef _WIN32
// A program the run starts (a batch file, an installer) must not keep the installation
// after the run ends.
TEST(TravaInstalacao, ProgramaIniciadoNaoHerdaATrava) {
  TempFolder pasta;
  auto minha = TTravaInstalacao::Tentar(pasta.Path(""));
  ASSERT_TRUE(minha);
  pid_t filho = -1;
  char programa[] = "/bin/sleep", segundos[] = "5";
  char* argumentos[] = {programa, segundos, nullptr};
  ASSERT_EQ(posix_spawn(&filho, programa, nullptr, nullptr, argumentos, environ), 0);
  minha.reset();
  EXPECT_TRUE(TTravaInstalacao::Tentar(pasta.Path("")));
  kill(filho, SIGKILL);
  waitpid(filho, nullptr, 0);
}
#endif

}  // namespace
