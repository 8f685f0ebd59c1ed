#pragma once
// The real program run without a window, as a script or a scheduled task runs it: a copy in
// the program folder (it takes its folder from its own path), its standard output and error
// kept apart.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

#include "TempFolder.h"

extern char** environ;

struct TExecucao {
  int status = -1;  // the exit status; -1 when it did not exit by itself
  std::string saida, erro;
};

class TProgramaReal {
 public:
  // `pPrograma`: where the copy goes; `pPastaSaida`: where its output is kept.
  TProgramaReal(std::string pPrograma, std::string pPastaSaida)
      : FPrograma(std::move(pPrograma)), FPastaSaida(std::move(pPastaSaida)) {}

  pid_t Iniciar(std::vector<std::string> pArgumentos) const {
    if (!std::filesystem::exists(FPrograma)) std::filesystem::copy_file(ATUALIZADOR_EXE, FPrograma);
    pArgumentos.insert(pArgumentos.begin(), FPrograma);
    std::vector<char*> argv;
    for (std::string& argumento : pArgumentos) argv.push_back(argumento.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t acoes;
    posix_spawn_file_actions_init(&acoes);
    posix_spawn_file_actions_addopen(&acoes, 1, Saida().c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&acoes, 2, Erro().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &acoes, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&acoes);
    return pid;
  }
  TExecucao Esperar(pid_t pPid) const {
    TExecucao execucao;
    int estado = 0;
    if (pPid > 0 && waitpid(pPid, &estado, 0) == pPid) {
      execucao.status = WIFEXITED(estado) ? WEXITSTATUS(estado) : -1;
    }
    execucao.saida = ReadFile(Saida());
    execucao.erro = ReadFile(Erro());
    return execucao;
  }
  TExecucao Executar(std::vector<std::string> pArgumentos) const {
    return Esperar(Iniciar(std::move(pArgumentos)));
  }
  std::string Saida() const { return FPastaSaida + "/saida.txt"; }
  std::string Erro() const { return FPastaSaida + "/erro.txt"; }

 private:
  std::string FPrograma;
  std::string FPastaSaida;
};
