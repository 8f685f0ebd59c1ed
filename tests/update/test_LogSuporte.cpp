// The support log: one stamped line an event, rotation, secrets kept out, and a file that
// cannot be written reported once without stopping anything.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "TempFolder.h"
#include "platform/Platform.h"
#include "update/Ganchos.h"
#include "update/LogSuporte.h"

namespace fs = std::filesystem;

namespace {

// The CR and the LF each turn into one space, which is why the second pattern has two spaces
// between the words. An event can therefore never spread over several lines.
TEST(LogSuporte, OneLineAnEventStampedWithLocalTimeAndItsUtcOffset) {
  TempFolder tmp;
  TLogSuporte log(tmp.Path("atualizador.log"));
  log.Registrar("1 - primeira");
  log.Registrar("linha\r\nquebrada");
  const std::string texto = ReadFile(tmp.Path("atualizador.log"));
  // The two raw strings join into one pattern, and regex_match must consume the entire text, so a
  // third line or stray bytes would fail.
  const std::regex linhas(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d 1 - primeira\n)"
                          R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d linha  quebrada\n)");
  EXPECT_TRUE(std::regex_match(texto, linhas)) << texto;
}

TEST(LogSuporte, SecretsNeverReachTheFile) {
  TempFolder tmp;
  TConfiguracoes config;
  config.armazenamento.secretAccessKey = "chave/secreta+123";
  config.senhaSysdba = "senha-do-banco";
  config.logSuporte = tmp.Path("outro/suporte.log");
  // Only the folder of the configured log is created here; the program folder does not exist yet,
  // so a log opened there by mistake would not go unnoticed.
  fs::create_directories(tmp.Path("outro"));
  const std::unique_ptr<TLogSuporte> log = AbrirLogSuporte(config, tmp.Path("programa/"));
  EXPECT_EQ(log->Caminho(), config.logSuporte);
  // Both secrets share one line, so masking has to cover each of them and not stop at the first.
  log->Registrar("senha=senha-do-banco chave=chave/secreta+123");
  const std::string texto = ReadFile(config.logSuporte);
  EXPECT_EQ(texto.find("senha-do-banco"), std::string::npos) << texto;
  EXPECT_EQ(texto.find("chave/secreta+123"), std::string::npos) << texto;
  // With no log path configured the program folder is used, and it must exist and be writable or
  // the log would fall back to the user's folder.
  fs::create_directories(tmp.Path("programa"));
  EXPECT_EQ(AbrirLogSuporte(TConfiguracoes{}, tmp.Path("programa/"))->Caminho(),
            tmp.Path("programa/atualizador.log"));
}

TEST(LogSuporte, RotatesAtItsLimitKeepingThreeOldFiles) {
  TempFolder tmp;
  const std::string caminho = tmp.Path("atualizador.log");
  // The limit is 100 bytes with three old files. A line takes about 76 bytes: 26 of stamp and
  // space, 49 of text and the line end. Two lines already pass the limit, so 40 events rotate far
  // more often than the three files kept.
  TLogSuporte log(caminho, {}, 100, 3);
  for (int i = 0; i < 40; ++i)
    log.Registrar("evento " + std::to_string(i) + " " + std::string(40, 'x'));
  EXPECT_TRUE(fs::exists(caminho));
  for (const char* antigo : {".1", ".2", ".3"}) EXPECT_TRUE(fs::exists(caminho + antigo)) << antigo;
  EXPECT_FALSE(fs::exists(caminho + ".4"));
  // The newest event has to be in the file without a suffix; rotation moves only older lines away.
  EXPECT_NE(ReadFile(caminho).find("evento 39 "), std::string::npos);
  // The bound is looser than the limit because a file may overshoot by a line, yet far below the
  // roughly 3 KB that all 40 events take.
  EXPECT_LT(fs::file_size(caminho + ".1"), 300u);
}

TEST(LogSuporte, AFileThatCannotBeWrittenIsReportedOnceAndStopsNothing) {
  TempFolder tmp;
  // Its folder is a file: no one, root included, can write there.
  WriteFile(tmp.Path("pasta"), "um arquivo");
  TLogSuporte log(tmp.Path("pasta/atualizador.log"));
  std::vector<std::string> avisos;
  // The handler logs again while the failure is being reported. That inner call must neither
  // recurse into the handler nor add a second notice, so three failed writes still give one entry.
  log.AoFalhar([&](const std::string& pMotivo) {
    avisos.push_back(pMotivo);
    log.Registrar("aviso que tambem nao se grava");  // the window's log writes here too
  });
  EXPECT_NO_THROW(log.Registrar("um"));
  EXPECT_NO_THROW(log.Registrar("dois"));
  // A fatal check, since the next line indexes the first notice.
  ASSERT_EQ(avisos.size(), 1u);
  EXPECT_FALSE(avisos[0].empty());
}

TEST(LogSuporte, NeverWritesThroughASymbolicLink) {
#ifdef _WIN32
  GTEST_SKIP() << "Wine makes no symbolic links";
#endif
  TempFolder tmp;
  WriteFile(tmp.Path("alheio"), "de outro\n");
  fs::create_symlink(tmp.Path("alheio"), tmp.Path("atualizador.log"));
  TLogSuporte log(tmp.Path("atualizador.log"));
  std::vector<std::string> avisos;
  log.AoFalhar([&](const std::string& pMotivo) { avisos.push_back(pMotivo); });
  // The refused write leaves the link's target untouched and reaches the handler once, like any
  // other failure to write.
  log.Registrar("1 - evento");
  EXPECT_EQ(ReadFile(tmp.Path("alheio")), "de outro\n");
  EXPECT_EQ(avisos.size(), 1u);
  // A link that points nowhere creates nothing either.
  fs::create_symlink(tmp.Path("nao-existe"), tmp.Path("pendente.log"));
  // No handler is set on this log, so a refused write must also pass quietly without one.
  TLogSuporte pendente(tmp.Path("pendente.log"));
  pendente.Registrar("1 - evento");
  EXPECT_FALSE(fs::exists(tmp.Path("nao-existe")));
}

// Where the folder beside the executable cannot be written, the log goes to the user's own
// folder and says so once.
TEST(LogSuporte, FallsBackToTheUsersFolder) {
#ifdef _WIN32
  GTEST_SKIP() << "the cases are the XDG folders; Windows falls back to %LOCALAPPDATA%";
#endif
  TempFolder tmp;
  // A folder that is a file: no one, root included, can write there.
  WriteFile(tmp.Path("programa"), "um arquivo");
  // Unset, empty and relative values of XDG_STATE_HOME all lead to .local/state under HOME; only
  // an absolute path is used. "ESTADO" is a marker swapped in the loop for an absolute path in the
  // temporary folder.
  struct Caso {
    const char* xdg;  // nullptr: unset
    std::string esperado;
  } casos[] = {
      {nullptr, tmp.Path("casa/.local/state/atualizador/atualizador.log")},
      {"", tmp.Path("casa/.local/state/atualizador/atualizador.log")},
      {"relativo/estado", tmp.Path("casa/.local/state/atualizador/atualizador.log")},
      {"ESTADO", tmp.Path("estado/atualizador/atualizador.log")},
  };
  ScopedEnv casa("HOME", tmp.Path("casa"));
  for (const Caso& caso : casos) {
    const std::string xdg = caso.xdg && std::string(caso.xdg) == "ESTADO"
                                ? tmp.Path("estado")
                                : (caso.xdg ? caso.xdg : "");
    ScopedEnv estado("XDG_STATE_HOME", xdg);
    // The scoped variable can only be given a value, so the unset case is first set to empty and
    // then removed; this keeps it distinct from the empty case.
    if (!caso.xdg) unsetenv("XDG_STATE_HOME");
    const std::unique_ptr<TLogSuporte> log =
        AbrirLogSuporte(TConfiguracoes{}, tmp.Path("programa/"));
    EXPECT_EQ(log->Caminho(), caso.esperado) << (caso.xdg ? caso.xdg : "(sem)");
    // The notice names the chosen file, the one that failed and the system's reason. The reason is
    // ENOTDIR because "programa" is a regular file standing where a folder is needed.
    EXPECT_EQ(log->AvisoDeLocal(), "LOG DE SUPORTE EM " + caso.esperado +
                                       " (não foi possível gravar em " +
                                       tmp.Path("programa/atualizador.log") + ": " +
                                       std::generic_category().message(ENOTDIR) + ")");
    log->Registrar("1 - gravado");
    // The test never creates this folder, so finding the line also proves that the log made the
    // missing directories. The first three cases share one file, hence a search and not an exact
    // comparison.
    EXPECT_NE(ReadFile(caso.esperado).find(" 1 - gravado\n"), std::string::npos);
  }
  // A writable folder keeps its log and says nothing.
  fs::create_directories(tmp.Path("gravavel"));
  const std::unique_ptr<TLogSuporte> log = AbrirLogSuporte(TConfiguracoes{}, tmp.Path("gravavel/"));
  EXPECT_EQ(log->Caminho(), tmp.Path("gravavel/atualizador.log"));
  EXPECT_TRUE(log->AvisoDeLocal().empty());
}

TEST(LogSuporte, EachRunStartsWithWhoAndWhere) {
  TempFolder tmp;
  TLogSuporte log(tmp.Path("atualizador.log"));
  log.RegistrarInicio("/opt/VEK/exe/", "/srv/instalacao/");
  const std::string texto = ReadFile(tmp.Path("atualizador.log"));
  // The stamp is left out because it changes with each run, so the text is searched for inside the
  // line.
  const std::string esperado =
      "INICIO: Atualizador 16/10/2024 - orvanta-interno s3; usuario: " + platform::UserName() +
      "; computador: " + platform::ComputerName() + "; sistema: " + platform::SystemDescription() +
      "; programa: /opt/VEK/exe/; instalacao: /srv/instalacao/\n";
  EXPECT_NE(texto.find(esperado), std::string::npos) << texto;
  // The expected text is built from these same functions, so an empty name would match on both
  // sides; these checks catch that.
  EXPECT_FALSE(platform::UserName().empty());
  EXPECT_FALSE(platform::ComputerName().empty());
#ifdef _WIN32
  EXPECT_NE(platform::SystemDescription().find("Windows"), std::string::npos);
#else
  EXPECT_NE(platform::SystemDescription().find("Linux"), std::string::npos);
#endif
}

// At most one decimal is shown, and a zero decimal is dropped: 2340 ms gives "2,3 s", 2000 ms
// gives "2 s", and 10 ms, below a tenth, gives "0 s".
TEST(SegundosDeEspera, TenthsOfASecondWithADecimalComma) {
  const std::pair<long, const char*> casos[] = {{0, "0 s"},    {10, "0 s"},     {500, "0,5 s"},
                                                {2000, "2 s"}, {2340, "2,3 s"}, {5000, "5 s"}};
  for (const auto& [ms, texto] : casos) EXPECT_EQ(SegundosDeEspera(ms), texto) << ms;
}

}  // namespace
