// The real program's progress line on a terminal (a pseudo-terminal the test reads): rewritten
// in place while the files arrive slowly, ended at 100%, never run into the log lines; and
// nothing of it when standard error goes to a file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ArquivoIni.h"
#include "Nginx.h"
#include "Radosgw.h"
#include "ReleaseWeb.h"
#include "TempFolder.h"
#include "Zip.h"

namespace fs = std::filesystem;

namespace {

// What a run wrote to the terminal and to the file standing for standard error.
struct TExecucao {
  int estado = -1;
  std::string terminal;
  std::string arquivoErro;
};

// Runs the updater with standard output on a pseudo-terminal and standard error there too,
// or into a file.
TExecucao Rodar(const std::string& pPasta, const std::string& pHome,
                const std::vector<std::string>& pArgumentos, bool pErroNoTerminal) {
  TExecucao execucao;
  const int mestre = posix_openpt(O_RDWR | O_NOCTTY);
  EXPECT_GE(mestre, 0);
  grantpt(mestre);
  unlockpt(mestre);
  const int escravo = open(ptsname(mestre), O_RDWR | O_NOCTTY);
  termios modo{};
  tcgetattr(escravo, &modo);
  cfmakeraw(&modo);  // the bytes as the program wrote them: no "\n" made "\r\n"
  tcsetattr(escravo, TCSANOW, &modo);

  std::vector<std::string> ambiente = {"HOME=" + pHome, "XDG_CONFIG_HOME=" + pHome + "/config",
                                       "QT_QPA_PLATFORM=offscreen", "TZ=UTC", "PATH=/usr/bin:/bin"};
  std::vector<std::string> argumentos = {pPasta + "/atualizador"};
  argumentos.insert(argumentos.end(), pArgumentos.begin(), pArgumentos.end());
  std::vector<char*> envp, argv;
  for (std::string& a : ambiente) envp.push_back(a.data());
  for (std::string& a : argumentos) argv.push_back(a.data());
  envp.push_back(nullptr);
  argv.push_back(nullptr);
  const std::string erro = pHome + "/erro.txt";
  posix_spawn_file_actions_t acoes;
  posix_spawn_file_actions_init(&acoes);
  posix_spawn_file_actions_addchdir_np(&acoes, pPasta.c_str());
  posix_spawn_file_actions_adddup2(&acoes, escravo, 1);
  if (pErroNoTerminal) {
    posix_spawn_file_actions_adddup2(&acoes, escravo, 2);
  } else {
    posix_spawn_file_actions_addopen(&acoes, 2, erro.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  posix_spawn_file_actions_addclose(&acoes, mestre);
  pid_t pid = -1;
  const int iniciou = posix_spawn(&pid, argv[0], &acoes, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&acoes);
  close(escravo);
  EXPECT_EQ(iniciou, 0);
  if (iniciou != 0) {
    close(mestre);
    return execucao;
  }
  // Read until the program has ended and the terminal has nothing more (EIO once no one
  // holds the other side).
  bool fechado = false;
  for (int i = 0; i < 1200 && !fechado; ++i) {
    pollfd espera{mestre, POLLIN, 0};
    if (poll(&espera, 1, 100) > 0) {
      char bloco[4096];
      const ssize_t lidos = read(mestre, bloco, sizeof bloco);
      fechado = lidos <= 0;
      if (lidos > 0) execucao.terminal.append(bloco, static_cast<size_t>(lidos));
    }
  }
  close(mestre);
  if (!fechado) kill(pid, SIGKILL);
  int estado = 0;
  waitpid(pid, &estado, 0);
  if (WIFEXITED(estado)) execucao.estado = WEXITSTATUS(estado);
  if (!pErroNoTerminal) execucao.arquivoErro = ReadFile(erro);
  return execucao;
}

// The lines a person sees: each "\r" goes back to the start of the line and the text after it
// covers what was there.
std::vector<std::string> LinhasVistas(const std::string& pTexto) {
  std::vector<std::string> linhas(1);
  size_t coluna = 0;
  for (const char c : pTexto) {
    std::string& linha = linhas.back();
    if (c == '\n') {
      linhas.emplace_back();
      coluna = 0;
    } else if (c == '\r') {
      coluna = 0;
    } else {
      if (coluna < linha.size()) {
        linha[coluna] = c;
      } else {
        linha += c;
      }
      ++coluna;
    }
  }
  for (std::string& linha : linhas) linha.erase(linha.find_last_not_of(' ') + 1);
  return linhas;
}

std::string Conteudo(int pIndice) {
  std::string bytes(150000 + 1000 * pIndice, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + pIndice);
  return bytes;
}

class ProgressoNoTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    FPrefixo = "progresso-terminal-" + std::to_string(getpid());
    fs::remove_all(nginx::WwwRoot() + "/" + FPrefixo);
    for (int i = 1; i <= 2; ++i) {
      nginx::PutFile(FPrefixo + "/20.progresso/Prog" + std::to_string(i) + ".exe", Conteudo(i));
    }
    fs::create_directories(FTmp.Path("zips"));
    for (const char* pacote : {"dll.zip", "schemas.zip", "relatorios.zip"}) {
      const std::string zip = FTmp.Path("zips/") + pacote;
      CriarZip(zip, {{std::string("pacote/") + pacote + ".txt", "conteúdo"}});
      nginx::PutFile(FPrefixo + "/instalacao/" + pacote, ReadFile(zip));
    }
    releaseweb::EspelharNoBalde(FPrefixo, FPrefixo);
  }
  void TearDown() override { fs::remove_all(nginx::WwwRoot() + "/" + FPrefixo); }

  // A fresh program folder that downloads through the slow server.
  std::string Instalacao(const std::string& pNome) {
    const std::string pasta = FTmp.Path(pNome + "/VEK/exe");
    fs::create_directories(pasta);
    fs::create_directories(FTmp.Path(pNome + "/home"));
    fs::copy_file(ATUALIZADOR_EXE, pasta + "/atualizador");
    for (int i = 1; i <= 2; ++i) WriteFile(pasta + "/Prog" + std::to_string(i) + ".exe", "velho");
    TConfiguracoes config;
    config.armazenamento = radosgw::Settings(FPrefixo);
    config.armazenamento.caFile = nginx::CaFile();
    // Eight pieces 300 ms apart: the line has time to be rewritten.
    config.enderecoRelease =
        "https://localhost:" + std::to_string(FAULT_SERVER_PORT) + "/slow/300/" + FPrefixo;
    GravarIni(pasta + "/atualizador.ini", config, true);
    return pasta;
  }

  TempFolder FTmp;
  std::string FPrefixo;
};

TEST_F(ProgressoNoTerminal, ALinhaSeReescreveETerminaEm100PorCento) {
  const std::string pasta = Instalacao("a");
  const TExecucao execucao =
      Rodar(pasta, FTmp.Path("a/home"), {"--executar", "20.progresso", ""}, true);
  const std::string& terminal = execucao.terminal;
  ASSERT_EQ(execucao.estado, 0) << terminal;

  // Rewritten in place several times, in Portuguese.
  size_t reescritas = 0;
  for (size_t at = terminal.find("\rBaixando arquivos ("); at != std::string::npos;
       at = terminal.find("\rBaixando arquivos (", at + 1)) {
    ++reescritas;
  }
  EXPECT_GE(reescritas, 3u) << terminal;
  EXPECT_NE(terminal.find(" KB/s, faltam "), std::string::npos) << terminal;

  const std::vector<std::string> vistas = LinhasVistas(terminal);
  bool terminou = false;
  for (const std::string& linha : vistas) {
    // What remains is the final state, on a line of its own: the two program files and the
    // three package archives.
    if (linha.rfind("Baixando arquivos (5 de 5): 100% (296,3 de 296,3 KB, ", 0) == 0) {
      terminou = true;
    }
    const bool progresso = linha.find("Baixando arquivos (") != std::string::npos;
    const bool log = !linha.empty() && linha[0] >= '0' && linha[0] <= '9';
    EXPECT_FALSE(progresso && (log || linha.rfind("Baixando arquivos (", 0) != 0)) << linha;
  }
  EXPECT_TRUE(terminou) << terminal;
  // The log lines stay whole: numbered from the start of their line.
  EXPECT_NE(std::find_if(vistas.begin(), vistas.end(),
                         [](const std::string& l) { return l.rfind("1 - ", 0) == 0; }),
            vistas.end())
      << terminal;
}

TEST_F(ProgressoNoTerminal, NadaQuandoOErroVaiParaUmArquivo) {
  const std::string pasta = Instalacao("b");
  const TExecucao execucao =
      Rodar(pasta, FTmp.Path("b/home"), {"--executar", "20.progresso", ""}, false);
  ASSERT_EQ(execucao.estado, 0) << execucao.terminal << execucao.arquivoErro;
  EXPECT_NE(execucao.terminal.find("1 - "), std::string::npos) << execucao.terminal;
  for (const std::string* saida : {&execucao.terminal, &execucao.arquivoErro}) {
    EXPECT_EQ(saida->find("Baixando"), std::string::npos) << *saida;
    EXPECT_EQ(saida->find('\r'), std::string::npos) << *saida;
  }
}

}  // namespace
