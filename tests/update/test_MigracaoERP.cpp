// The move from VEK.exe to OrvantaERP.exe: configuration copy and desktop shortcut.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "TempFolder.h"
#include "tests/platform/LnkInfo.h"
#include "update/Atualizacao.h"

namespace fs = std::filesystem;

namespace {

struct TCasoMigracao {
  const char* nome;
  std::string caminhoInstalacao;  // below the temporary folder
  bool iniAntigo;
  bool atalhoAntigo;
  bool iniNovoExistente;
};

class Migracao : public ::testing::TestWithParam<TCasoMigracao> {};

}  // namespace

TEST_P(Migracao, CopiesTheConfigurationAndReplacesTheShortcut) {
  const TCasoMigracao& caso = GetParam();
  TempFolder tmp;
  ScopedEnv home("HOME", tmp.Path("home"));
  ScopedEnv config("XDG_CONFIG_HOME", tmp.Path("config"));  // no user-dirs file there
  WriteFile(tmp.Path("VEK/exe/OrvantaERP.exe"), "MZ novo");
  if (caso.iniAntigo) WriteFile(tmp.Path("VEK/exe/VEK.ini"), "[VEK]\nBanco=C:\\VEK\\DADOS\n");
  if (caso.atalhoAntigo) WriteFile(tmp.Path("home/Desktop/VEK.lnk"), "atalho antigo");
  if (caso.iniNovoExistente) WriteFile(tmp.Path("VEK/exe/OrvantaERP.ini"), "[antigo]\r\n");

  MigrarConfiguracaoERP(tmp.Path(caso.caminhoInstalacao));

  const std::string iniNovo = tmp.Path("VEK/exe/OrvantaERP.ini");
  const std::string atalhoNovo = tmp.Path("home/Desktop/ORVANTA ERP.lnk");
  if (caso.iniAntigo) {
    EXPECT_EQ(ReadFile(iniNovo), "[VEK]\r\nBanco=C:\\VEK\\DADOS\r\n");
    EXPECT_EQ(ReadFile(tmp.Path("VEK/exe/VEK.ini")), "[VEK]\nBanco=C:\\VEK\\DADOS\n");
  } else {
    EXPECT_EQ(fs::exists(iniNovo), caso.iniNovoExistente);
  }
  const bool trocaAtalho = caso.iniAntigo && caso.atalhoAntigo;
  EXPECT_EQ(fs::exists(tmp.Path("home/Desktop/VEK.lnk")), caso.atalhoAntigo && !trocaAtalho);
  ASSERT_EQ(fs::exists(atalhoNovo), trocaAtalho);
  if (trocaAtalho) {
    auto campos = ReadWithLnkinfo(atalhoNovo);
    EXPECT_EQ(campos["Description"], "ORVANTA ERP") << campos["(output)"];
    // Windows keeps the upper-cased text; here the names are matched to the real ones.
    EXPECT_EQ(campos["Local path"], tmp.Path("VEK/exe/OrvantaERP.exe"));
    EXPECT_EQ(campos["Working directory"], tmp.Path("VEK/exe/"));
    EXPECT_EQ(campos.count("Command line arguments"), 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Casos, Migracao,
    ::testing::Values(TCasoMigracao{"SemIni", "VEK/exe/", false, true, false},
                      TCasoMigracao{"SemAtalho", "VEK/exe/", true, false, false},
                      TCasoMigracao{"IniNovoSobrescrito", "VEK/exe/", true, true, true},
                      TCasoMigracao{"SemNada", "VEK/exe/", false, false, true},
                      TCasoMigracao{"PastaDoSistema", "VEK/", true, true, false},
                      TCasoMigracao{"MinusculasNoCaminho", "vek/Exe/", true, true, false},
                      TCasoMigracao{"ExeDuasVezes", "EXE/VEK/EXE/", true, true, false}),
    [](const auto& info) { return std::string(info.param.nome); });
