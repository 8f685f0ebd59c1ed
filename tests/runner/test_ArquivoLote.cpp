// The install batch file and its command lines, built as Windows will read them.
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "TempFolder.h"
#include "update/ArquivoLote.h"

namespace {

const lote::TEstilo kWindows = lote::EstiloWindows();
const lote::TEstilo kSh{'/', lote::TInterpretador::Sh};
const std::string kProgramFiles = "C:\\Program Files";
const std::string kProgramFilesX86 = "C:\\Program Files (x86)";
const std::string kDesinstalador64 = "C:\\Program Files\\Firebird\\Firebird_2_5\\unins000.exe";
const std::string kDesinstalador32 =
    "C:\\Program Files (x86)\\Firebird\\Firebird_2_5\\unins000.exe";

struct TCasoInstalacao {
  const char* nome;
  std::string pasta;
  bool x64;
  std::set<std::string> existentes;
  std::vector<std::string> comandos;
};

class ComandosInstalacao : public ::testing::TestWithParam<TCasoInstalacao> {};

TEST_P(ComandosInstalacao, UninstallFirstThenInstallSilently) {
  const TCasoInstalacao& caso = GetParam();
  auto existe = [&](const std::string& caminho) { return caso.existentes.count(caminho) > 0; };
  EXPECT_EQ(lote::ComandosInstalacaoFirebird(
                caso.pasta, caso.x64,
                lote::DesinstaladoresFirebird25(kProgramFiles, kProgramFilesX86, kWindows), existe,
                kWindows),
            caso.comandos);
}

INSTANTIATE_TEST_SUITE_P(
    Firebird, ComandosInstalacao,
    ::testing::Values(
        TCasoInstalacao{"sem_desinstalador_64_bits",
                        "C:\\VEK\\",
                        true,
                        {},
                        {"\"C:\\VEK\\firebird-3.0.64.exe\"  /SP- /VERYSILENT /COPYFBCLIENT "
                         "/NORESTART"}},
        TCasoInstalacao{"os_dois_desinstaladores_so_o_primeiro",
                        "C:\\VEK\\",
                        true,
                        {kDesinstalador64, kDesinstalador32},
                        {"\"" + kDesinstalador64 + "\" /VERYSILENT /SUPPRESSMSGBOXES /NORESTART",
                         "\"C:\\VEK\\firebird-3.0.64.exe\"  /SP- /VERYSILENT /COPYFBCLIENT "
                         "/NORESTART"}},
        TCasoInstalacao{"so_o_segundo_desinstalador_32_bits",
                        "D:\\Sistemas\\ERP\\",
                        false,
                        {kDesinstalador32},
                        {"\"" + kDesinstalador32 + "\" /VERYSILENT /SUPPRESSMSGBOXES /NORESTART",
                         "\"D:\\Sistemas\\ERP\\firebird-3.0.32.exe\"  /SP- /VERYSILENT "
                         "/COPYFBCLIENT /NORESTART"}}),
    [](const auto& info) { return std::string(info.param.nome); });

struct TCasoMigracao {
  const char* nome;
  bool x64;
  std::string pacote;
  std::vector<std::string> backupERestauracao;
};

class ComandosMigracao : public ::testing::TestWithParam<TCasoMigracao> {};

// The archiver runs in a batch of its own: only the backup tool's batch gets the password.
TEST_P(ComandosMigracao, UnpackApartThenBackUpAndRestoreWithoutThePassword) {
  const TCasoMigracao& caso = GetParam();
  EXPECT_EQ(lote::NomePacoteMigracao(caso.x64), caso.pacote);
  const lote::TComandosMigracao comandos = lote::ComandosMigracao(
      "C:\\Users\\ana\\AppData\\Local\\Temp\\atualizador-1\\", "C:\\VEK\\DADOS\\",
      "C:\\VEK\\DADOS\\BANCO.FDB",
      lote::Gbak30(kProgramFiles, kProgramFilesX86, caso.x64, kWindows), kWindows);
  EXPECT_EQ(comandos.descompactar,
            std::vector<std::string>{
                "\"C:\\Users\\ana\\AppData\\Local\\Temp\\atualizador-1\\7za.exe\" x "
                "\"C:\\Users\\ana\\AppData\\Local\\Temp\\atualizador-1\\migra_fb.zip\" "
                "-o\"C:\\Users\\ana\\AppData\\Local\\Temp\\atualizador-1\\migra_fb\" -y"});
  EXPECT_EQ(comandos.backupERestauracao, caso.backupERestauracao);
}

INSTANTIATE_TEST_SUITE_P(
    Migracao, ComandosMigracao,
    ::testing::Values(
        TCasoMigracao{
            "64_bits",
            true,
            "migra_fb_64.zip",
            {"\"C:\\Users\\ana\\AppData\\Local\\Temp\\atualizador-1\\migra_fb\\gbak.exe\" "
             "-USER SYSDBA \"C:\\VEK\\DADOS\\BANCO.FDB\" \"C:\\VEK\\DADOS\\BANCO_FB2_5.FBK\"",
             "\"C:\\Program Files\\Firebird\\Firebird_3_0\\gbak.exe\" -r o -USER SYSDBA "
             "\"C:\\VEK\\DADOS\\BANCO_FB2_5.FBK\" \"C:\\VEK\\DADOS\\BANCO.FDB\""}},
        TCasoMigracao{
            "32_bits",
            false,
            "migra_fb_32.zip",
            {"\"C:\\Users\\ana\\AppData\\Local\\Temp\\atualizador-1\\migra_fb\\gbak.exe\" "
             "-USER SYSDBA \"C:\\VEK\\DADOS\\BANCO.FDB\" \"C:\\VEK\\DADOS\\BANCO_FB2_5.FBK\"",
             "\"C:\\Program Files (x86)\\Firebird\\Firebird_3_0\\gbak.exe\" -r o -USER SYSDBA "
             "\"C:\\VEK\\DADOS\\BANCO_FB2_5.FBK\" \"C:\\VEK\\DADOS\\BANCO.FDB\""}}),
    [](const auto& info) { return std::string(info.param.nome); });

TEST(ArquivoLote, IBExpertUnpacksIntoTheFolderWithTheSeparatorDoubled) {
  EXPECT_EQ(lote::ComandosIBExpert("C:\\VEK\\", kWindows),
            std::vector<std::string>{
                "\"C:\\VEK\\7za.exe\" x \"C:\\VEK\\ibexpert.zip\" -o\"C:\\VEK\\\\ibexpert\" -y"});
}

TEST(ArquivoLote, CmdFileEndsEveryLineInCrLfAndStopsAtTheFirstFailure) {
  EXPECT_EQ(lote::ConteudoLote({"\"a.exe\"", "\"b.exe\" x"}, kWindows),
            "\"a.exe\"\r\n"
            "if %errorlevel% neq 0 exit /b %errorlevel%\r\n"
            "\"b.exe\" x\r\n"
            "if %errorlevel% neq 0 exit /b %errorlevel%\r\n");
}

// /bin/sh -e stops the batch by itself, so its file holds the commands alone.
TEST(ArquivoLote, ShFileHoldsTheCommandsAloneInCrLf) {
  EXPECT_EQ(lote::ConteudoLote({"\"a.exe\"", "\"b.exe\" x"}, kSh), "\"a.exe\"\r\n\"b.exe\" x\r\n");
}

struct TCasoCaminho {
  const char* nome;
  std::string caminho;
  lote::TEstilo estilo;
  std::string resultado;  // empty: refused
};

class CaminhoNoLote : public ::testing::TestWithParam<TCasoCaminho> {};

TEST_P(CaminhoNoLote, KeepsThePathFromChangingTheCommand) {
  const TCasoCaminho& caso = GetParam();
  if (caso.resultado.empty()) {
    try {
      lote::CaminhoNoLote(caso.caminho, caso.estilo);
      FAIL() << "aceito: " << caso.caminho;
    } catch (const std::runtime_error& erro) {
      EXPECT_NE(std::string(erro.what()).find("Caminho inválido"), std::string::npos);
    }
  } else {
    EXPECT_EQ(lote::CaminhoNoLote(caso.caminho, caso.estilo), caso.resultado);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Caminhos, CaminhoNoLote,
    ::testing::Values(TCasoCaminho{"comum_cmd", "C:\\VEK\\DADOS\\", kWindows, "C:\\VEK\\DADOS\\"},
                      TCasoCaminho{"porcento_dobrado_cmd", "C:\\100%\\%PATH%\\", kWindows,
                                   "C:\\100%%\\%%PATH%%\\"},
                      TCasoCaminho{"expansoes_do_sh_escapadas", "/a/$HOME/`id`/b\\c/%x%/", kSh,
                                   "/a/\\$HOME/\\`id\\`/b\\\\c/%x%/"},
                      TCasoCaminho{"aspas_recusadas_cmd", "C:\\a\" & del *.* & \"\\", kWindows, ""},
                      TCasoCaminho{"aspas_recusadas_sh", "/a\"; rm -rf x; \"/", kSh, ""},
                      TCasoCaminho{"quebra_de_linha_recusada", "C:\\a\r\nformat c:\\", kWindows,
                                   ""},
                      TCasoCaminho{"avanco_de_linha_recusado", "/a\nrm x/", kSh, ""}),
    [](const auto& info) { return std::string(info.param.nome); });

TEST(ArquivoLote, RefusesABadPathInAnyLine) {
  EXPECT_THROW(lote::ComandosMigracao("C:\\T\\", "C:\\VEK\\DADOS\\", "C:\\VEK\\\"BANCO.FDB",
                                      "C:\\gbak.exe", kWindows),
               std::runtime_error);
  EXPECT_THROW(lote::ComandosIBExpert("C:\\V\nEK\\", kWindows), std::runtime_error);
}

// The text goes to the file as the interpreter reads it: UTF-8 for /bin/sh, the OEM code
// page for cmd (850 on a Brazilian Windows, as the Windows tests run). No byte order mark,
// nothing added, an earlier file replaced.
TEST(ArquivoLote, WritesTheTextAsTheInterpreterReadsItReplacingTheOldFile) {
  TempFolder pasta;
  WriteFile(pasta / "instalacao.bat", "@echo off\r\nconteudo antigo e mais longo\r\npause\r\n");
  lote::GravarArquivoLote(pasta / "instalacao.bat", "\"C:\\Aplicação\\a.exe\"\r\n");
#ifdef _WIN32
  EXPECT_EQ(ReadFile(pasta / "instalacao.bat"), "\"C:\\Aplica\x87\xC6o\\a.exe\"\r\n");
#else
  EXPECT_EQ(ReadFile(pasta / "instalacao.bat"), "\"C:\\Aplicação\\a.exe\"\r\n");
#endif
}

TEST(ArquivoLote, FailsWhenTheFileCannotBeWritten) {
  TempFolder pasta;
  EXPECT_THROW(lote::GravarArquivoLote(pasta / "nao/existe/instalacao.bat", "x\r\n"),
               std::runtime_error);
}

}  // namespace
