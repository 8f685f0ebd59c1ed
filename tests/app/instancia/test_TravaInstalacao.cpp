// One run at a time on an installation: the lock file, the wait with its log line, the
// bound, the cancel. Portable: it also runs under Wine (tests/windows/program).
#ifdef _WIN32
#include <windows.h>
#endif
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "TempFolder.h"
#include "base/Erro.h"
#include "http/Http.h"
#include "platform/Platform.h"
#include "update/TravaInstalacao.h"

#ifndef _WIN32
#include <spawn.h>
#include <sys/stat.h>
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
  EXPECT_EQ(log.linhas[0], "AGUARDANDO O FIM DE OUTRA EXECUÇÃO DO ATUALIZADOR NESTA INSTALAÇÃO: " +
                               pasta.Path(""));
  EXPECT_EQ(log.linhas[1], "A OUTRA EXECUÇÃO TERMINOU; SEGUINDO");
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

// A lock that cannot be made or is not a plain file of its own is no lock: the run refuses,
// naming the file, and nothing is created where a link points.
TEST(TravaInstalacao, SemComoReservarNadaMuda) {
  TempFolder pasta;
  const std::string naPasta = TTravaInstalacao::Caminho(pasta.Path(""));
  struct TCaso {
    const char* nome;
    std::string programa;  // the program folder the lock is asked for
    std::function<void()> preparar;
  };
  std::vector<TCaso> casos = {
      {"missing folder", pasta.Path("nao-existe"), [] {}},
      {"a folder in its place", pasta.Path(""),
       [&] { std::filesystem::create_directories(CaminhoDeTeste(naPasta)); }},
  };
#ifndef _WIN32
  const std::string fora = pasta.Path("fora/alvo");
  casos.push_back({"a link to elsewhere", pasta.Path(""), [&] {
                     std::filesystem::create_directories(pasta.Path("fora"));
                     std::filesystem::create_symlink(fora, naPasta);
                   }});
  casos.push_back({"a second name of another file", pasta.Path(""), [&] {
                     WriteFile(pasta.Path("fora/outro"), "de outro");
                     std::filesystem::create_hard_link(pasta.Path("fora/outro"), naPasta);
                   }});
  casos.push_back({"a pipe", pasta.Path(""), [&] { ASSERT_EQ(mkfifo(naPasta.c_str(), 0600), 0); }});
#endif
  for (const TCaso& caso : casos) {
    std::filesystem::remove_all(CaminhoDeTeste(naPasta));
    std::filesystem::remove_all(pasta.Path("fora"));
    caso.preparar();
    TLinhas log;
    try {
      TTravaInstalacao::Aguardar(caso.programa, log, 30s, [] { return false; });
      ADD_FAILURE() << caso.nome << ": reserved";
    } catch (const std::runtime_error& e) {
      const std::string texto = e.what();
      EXPECT_EQ(texto.rfind("Não foi possível reservar a instalação em ", 0), 0u) << texto;
      EXPECT_NE(texto.find("atualizador.trava"), std::string::npos) << texto;
      EXPECT_NE(texto.find("Nada foi alterado."), std::string::npos) << texto;
    }
    EXPECT_TRUE(log.linhas.empty()) << caso.nome;
#ifndef _WIN32
    EXPECT_FALSE(std::filesystem::exists(fora)) << caso.nome;
    if (std::filesystem::exists(pasta.Path("fora/outro"))) {
      EXPECT_EQ(ReadFile(pasta.Path("fora/outro")), "de outro") << caso.nome;
    }
#endif
  }
}

#ifdef _WIN32
// The system's refusal travels under the failure with its code, so that a script reads "no
// permission" or "disk full" where the system said so, not an unknown failure.
TEST(TravaInstalacao, ARecusaDoSistemaLevaSeuCodigo) {
  TempFolder pasta;
  TLinhas log;
  try {
    TTravaInstalacao::Aguardar(pasta.Path("nao-existe"), log, 0s, [] { return false; });
    ADD_FAILURE() << "reserved";
  } catch (const EOperacao& e) {
    try {
      e.rethrow_nested();
    } catch (const std::system_error& causa) {
      EXPECT_EQ(causa.code(), std::error_code(ERROR_PATH_NOT_FOUND, std::system_category()))
          << causa.what();
      EXPECT_NE(std::string(causa.what()).find("atualizador.trava"), std::string::npos);
    } catch (const std::exception& outra) {
      ADD_FAILURE() << "no system code: " << outra.what();
    }
  }
}
#endif

// A run that finds the installation taken reads who holds it.
TEST(TravaInstalacao, QuemEstaUsandoAInstalacaoEDito) {
  TempFolder pasta;
  auto outra = TTravaInstalacao::Tentar(pasta.Path(""));
  ASSERT_TRUE(outra);
  const std::string texto = TTravaInstalacao::TextoEmUso(pasta.Path(""));
  EXPECT_EQ(texto.rfind("Outra execução do atualizador está usando a instalação em ", 0), 0u)
      << texto;
  EXPECT_NE(texto.find("(processo " + std::to_string(platform::ProcessId()) + " de "),
            std::string::npos)
      << texto;
  EXPECT_NE(texto.find(platform::ComputerName()), std::string::npos) << texto;
  outra.reset();
  EXPECT_EQ(TTravaInstalacao::TextoEmUso(pasta.Path("")).find("(processo"), std::string::npos);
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
