// Opening a file and waiting for it: batch files through /bin/sh, other files directly.
#include <gtest/gtest.h>
#include <poll.h>

#include <filesystem>
#include <optional>
#include <string>

#include "RelatoresGravados.h"
#include "TempFolder.h"
#include "platform/Platform.h"
#include "update/ArquivoLote.h"
#include "update/Executar.h"

namespace {

const platform::MessagePump kSemJanela{};

std::optional<int> Abrir(const std::string& pArquivo, const platform::Environment& pAmbiente = {}) {
  return platform::OpenAndWait(pArquivo, {.extraEnv = pAmbiente}, kSemJanela).status;
}

struct TCasoStatus {
  const char* nome;
  const char* arquivo;
  const char* conteudo;
  bool executavel;
  int status;
};

class StatusDeSaida : public ::testing::TestWithParam<TCasoStatus> {};

TEST_P(StatusDeSaida, IsTheProgramsOwn) {
  TempFolder pasta;
  const TCasoStatus& caso = GetParam();
  if (caso.executavel) {
    WriteExecutable(pasta / caso.arquivo, caso.conteudo);
  } else {
    WriteFile(pasta / caso.arquivo, caso.conteudo);
  }
  EXPECT_EQ(Abrir(pasta / caso.arquivo), caso.status);
}

INSTANTIATE_TEST_SUITE_P(
    Arquivos, StatusDeSaida,
    ::testing::Values(
        TCasoStatus{"lote_sem_falha", "instalacao.bat", "true\r\ntrue\r\n", false, 0},
        TCasoStatus{"lote_que_sai_com_3", "instalacao.bat", "exit 3\r\n", false, 3},
        TCasoStatus{"lote_com_todas_as_linhas_falhando", "instalacao.bat",
                    "false\r\n\"/nao/existe/programa.exe\"\r\nfalse\r\n", false, 1},
        TCasoStatus{"extensao_em_maiusculas", "INSTALACAO.BAT", "exit 4\r\n", false, 4},
        TCasoStatus{"programa_direto", "programa.exe", "#!/bin/sh\nexit 7\n", true, 7},
        TCasoStatus{"programa_morto_por_sinal", "programa.exe", "#!/bin/sh\nkill -TERM $$\n", true,
                    128 + 15}),
    [](const auto& info) { return std::string(info.param.nome); });

TEST(OpenAndWait, RunsABatchWhosePathHasSpacesAsWritten) {
  TempFolder pasta;
  std::string lote = pasta / "pasta com espacos/instalacao com espacos.bat";
  WriteFile(lote, "printf '%s|' \"$0\" > \"" + pasta.Path() + "/saida\"\r\n");
  EXPECT_EQ(Abrir(lote), 0);
  EXPECT_EQ(ReadFile(pasta / "saida"), lote + "|");
}

TEST(OpenAndWait, RunsAProgramWhosePathHasSpaces) {
  TempFolder pasta;
  WriteExecutable(pasta / "Program Files/um programa.exe",
                  "#!/bin/sh\necho feito > \"" + pasta.Path() + "/saida\"\n");
  EXPECT_EQ(Abrir(pasta / "Program Files/um programa.exe"), 0);
  EXPECT_EQ(ReadFile(pasta / "saida"), "feito\n");
}

TEST(OpenAndWait, DropsTheCarriageReturnOfEveryLine) {
  TempFolder pasta;
  WriteFile(pasta / "instalacao.bat", "printf '%s' \"linha\" > \"" + pasta.Path() +
                                          "/um\"\r\nprintf '%s' \"outra\" > \"" + pasta.Path() +
                                          "/dois\"\r\n");
  EXPECT_EQ(Abrir(pasta / "instalacao.bat"), 0);
  EXPECT_EQ(ReadFile(pasta / "um"), "linha");
  EXPECT_EQ(ReadFile(pasta / "dois"), "outra");
}

TEST(OpenAndWait, StopsTheBatchAtItsFirstFailingLine) {
  TempFolder pasta;
  std::string marca = pasta / "depois_da_falha";
  WriteFile(pasta / "instalacao.bat", "sh -c 'exit 5'\r\ntouch \"" + marca + "\"\r\n");
  EXPECT_EQ(Abrir(pasta / "instalacao.bat"), 5);
  EXPECT_FALSE(std::filesystem::exists(marca));
}

TEST(OpenAndWait, TellsWhenTheFileCannotBeStarted) {
  TempFolder pasta;
  WriteFile(pasta / "sem_permissao.exe", "#!/bin/sh\nexit 0\n");
  EXPECT_EQ(Abrir(pasta / "nao_existe.bat"), std::nullopt);
  EXPECT_EQ(Abrir(pasta / "nao_existe.exe"), std::nullopt);
  EXPECT_EQ(Abrir(pasta / "sem_permissao.exe"), std::nullopt);
}

TEST(OpenAndWait, AddsTheExtraEnvironmentAndKeepsTheRest) {
  TempFolder pasta;
  setenv("RUNNER_HERDADA", "de fora", 1);
  setenv("RUNNER_SUBSTITUIDA", "antiga", 1);
  WriteFile(pasta / "instalacao.bat",
            "printf '%s|%s|%s' \"$RUNNER_HERDADA\" \"$RUNNER_SUBSTITUIDA\" "
            "\"$ISC_PASSWORD\" > \"" +
                pasta.Path() + "/saida\"\r\n");
  EXPECT_EQ(Abrir(pasta / "instalacao.bat",
                  {{"ISC_PASSWORD", "s3nh@ $x"}, {"RUNNER_SUBSTITUIDA", "nova"}}),
            0);
  EXPECT_EQ(ReadFile(pasta / "saida"), "de fora|nova|s3nh@ $x");
}

// Downloaded programs must not read the storage keys or the database password of the
// updater's own environment; a batch gets the password only when it is handed over.
TEST(OpenAndWait, SecretsOfThisProcessNeverReachTheChild) {
  TempFolder pasta;
  ScopedEnv chave("AWS_ACCESS_KEY_ID", "AKIDHERDADA000000001");
  ScopedEnv segredo("AWS_SECRET_ACCESS_KEY", "segredo/herdado");
  ScopedEnv senha("ISC_PASSWORD", "senha herdada");
  WriteFile(pasta / "instalacao.bat",
            "printf '%s|%s|%s' \"$AWS_ACCESS_KEY_ID\" \"$AWS_SECRET_ACCESS_KEY\" "
            "\"$ISC_PASSWORD\" > \"" +
                pasta.Path() + "/saida\"\r\n");
  EXPECT_EQ(Abrir(pasta / "instalacao.bat", {}), 0);
  EXPECT_EQ(ReadFile(pasta / "saida"), "||");
  EXPECT_EQ(Abrir(pasta / "instalacao.bat", {{"ISC_PASSWORD", "so do gbak"}}), 0);
  EXPECT_EQ(ReadFile(pasta / "saida"), "||so do gbak");
  EXPECT_STREQ(std::getenv("AWS_SECRET_ACCESS_KEY"), "segredo/herdado");
}

// The pump is handed the process's descriptor and returns once it is readable; the wait does
// not return before the program has ended.
TEST(OpenAndWait, WaitsThroughTheWindowsPump) {
  TempFolder pasta;
  int pendentes = 0;
  int esperas = 0;
  platform::MessagePump bomba;
  bomba.processPending = [&] { ++pendentes; };
  bomba.waitForMessagesOrFd = [&](int fd) {
    ++esperas;
    pollfd entrada{fd, POLLIN, 0};
    poll(&entrada, 1, -1);
  };
  WriteFile(pasta / "instalacao.bat", "sleep 0.2\r\ntouch \"" + pasta.Path() + "/fim\"\r\n");
  EXPECT_EQ(platform::OpenAndWait(pasta / "instalacao.bat", {}, bomba).status, 0);
  EXPECT_TRUE(std::filesystem::exists(pasta / "fim"));
  EXPECT_GE(pendentes, 1);
  EXPECT_GE(esperas, 1);
}

// A pump that returns early (a window message arrived) is called again until the end.
TEST(OpenAndWait, CallsThePumpAgainWhenItReturnsBeforeTheEnd) {
  TempFolder pasta;
  int esperas = 0;
  platform::MessagePump bomba;
  bomba.waitForMessagesOrFd = [&](int fd) {
    ++esperas;
    pollfd entrada{fd, POLLIN, 0};
    poll(&entrada, 1, 20);
  };
  WriteFile(pasta / "instalacao.bat", "sleep 0.3\r\nexit 2\r\n");
  EXPECT_EQ(platform::OpenAndWait(pasta / "instalacao.bat", {}, bomba).status, 2);
  EXPECT_GE(esperas, 2);
}

// Paths that hold what /bin/sh would expand reach the program as written.
TEST(OpenAndWait, PathsInBatchLinesCannotChangeTheCommand) {
  TempFolder pasta;
  std::string pastaEstranha = pasta / "a $(touch invadido) `touch invadido2` \\ %PATH% $HOME/";
  WriteExecutable(pastaEstranha + "7za.exe",
                  "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + pasta.Path() +
                      "/argumentos\"\n");
  const lote::TEstilo estilo = lote::EstiloDaPlataforma();
  std::string conteudo = lote::ConteudoLote(
      {lote::LinhaArquivador(pastaEstranha, "pacote.zip", pastaEstranha + "saida", estilo)},
      estilo);
  lote::GravarArquivoLote(pasta / "instalacao.bat", conteudo);

  ASSERT_EQ(Abrir(pasta / "instalacao.bat"), 0);
  EXPECT_EQ(ReadFile(pasta / "argumentos"),
            "x\n" + pastaEstranha + "pacote.zip\n-o" + pastaEstranha + "saida\n-y\n");
  EXPECT_FALSE(std::filesystem::exists(pasta / "invadido"));
  EXPECT_FALSE(std::filesystem::exists(pasta / "invadido2"));
}

}  // namespace

// ---------------------------------------------------------------------------------------
// What cannot be opened, the working folder, and the administrator's rights

TEST(OpenAndWait, AFileThatCannotBeOpenedComesBackWithTheSystemsReason) {
  TempFolder pasta;
  for (const std::string& arquivo : {pasta / "não existe.bat", pasta / "não existe.exe"}) {
    const platform::OpenOutcome resultado = platform::OpenAndWait(arquivo, {}, kSemJanela);
    EXPECT_FALSE(resultado.status.has_value()) << arquivo;
    EXPECT_EQ(resultado.error, std::make_error_code(std::errc::no_such_file_or_directory))
        << arquivo;
    EXPECT_EQ(resultado.Reason(), std::generic_category().message(ENOENT));
    EXPECT_FALSE(resultado.Declined());
  }
}

TEST(OpenAndWait, RunsInTheWorkingFolderItIsGiven) {
  TempFolder pasta;
  WriteFile(pasta / "lote/instalacao.bat", "pwd > aqui.txt\r\n");
  std::filesystem::create_directories(pasta / "trabalho");
  platform::OpenOptions opcoes;
  opcoes.workingFolder = pasta / "trabalho";
  EXPECT_EQ(platform::OpenAndWait(pasta / "lote/instalacao.bat", opcoes, kSemJanela).status, 0);
  EXPECT_EQ(ReadFile(pasta / "trabalho/aqui.txt"), pasta / "trabalho\n");
}

struct TCasoVerbo {
  bool precisaAdministrador;
  bool elevado;
  const char* verbo;
};

class VerboParaAbrirTeste : public ::testing::TestWithParam<TCasoVerbo> {};

// Wine cannot show the consent prompt: the decision itself is what is tested here.
TEST_P(VerboParaAbrirTeste, AsksForTheAdministratorOnlyWhenNeededAndLacking) {
  const TCasoVerbo& caso = GetParam();
  EXPECT_EQ(VerboParaAbrir(caso.precisaAdministrador, caso.elevado), caso.verbo);
}

INSTANTIATE_TEST_SUITE_P(Casos, VerboParaAbrirTeste,
                         ::testing::Values(TCasoVerbo{true, false, "runas"},
                                           TCasoVerbo{true, true, ""}, TCasoVerbo{false, false, ""},
                                           TCasoVerbo{false, true, ""}));

class Elevacao : public ::testing::Test {
 protected:
  void TearDown() override { platform::SetElevationForTests(std::nullopt); }

  // Runs a batch that leaves a mark, as an operation that needs the administrator.
  platform::OpenOutcome ExecutarComoAdministrador() {
    WriteFile(pasta / "instalacao.bat", "touch '" + pasta / "executado" + "'\r\n");
    return ExecutarAguardar(relatos.relatores, pasta / "instalacao.bat",
                            TExecucao{false, {}, true, pasta.Path()});
  }

  TempFolder pasta;
  TRelatoresGravados relatos;
};

TEST_F(Elevacao, ARefusedPromptRunsNothingAndSaysSo) {
  platform::SetElevationForTests(platform::ElevationForTests{false, false});
  const platform::OpenOutcome resultado = ExecutarComoAdministrador();
  EXPECT_TRUE(resultado.Declined());
  EXPECT_FALSE(resultado.status.has_value());
  EXPECT_FALSE(std::filesystem::exists(pasta / "executado"));
}

TEST_F(Elevacao, AnElevatedProcessNeverAsks) {
  // The prompt would be refused: only a process that lacks the rights meets it.
  platform::SetElevationForTests(platform::ElevationForTests{true, false});
  EXPECT_EQ(ExecutarComoAdministrador().status, 0);
  EXPECT_TRUE(std::filesystem::exists(pasta / "executado"));
}

TEST_F(Elevacao, AnAcceptedPromptRunsTheBatch) {
  platform::SetElevationForTests(platform::ElevationForTests{false, true});
  EXPECT_EQ(ExecutarComoAdministrador().status, 0);
  EXPECT_TRUE(std::filesystem::exists(pasta / "executado"));
}
