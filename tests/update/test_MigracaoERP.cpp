// The move from VEK.exe to OrvantaERP.exe: configuration copy, desktop shortcuts, and VEK.exe
// retired last, so a move that failed half-way is finished by the next run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "RelatoresGravados.h"
#include "TempFolder.h"
#include "platform/Clock.h"
#include "platform/Platform.h"
#include "tests/platform/LnkInfo.h"
#include "update/MigracaoERP.h"

namespace fs = std::filesystem;

namespace {

// HOME, the user-dirs file and the Public desktop inside one temporary folder.
class AreasDeTrabalho {
 public:
  explicit AreasDeTrabalho(const TempFolder& pTmp)
      : FHome("HOME", pTmp.Path("home")), FConfig("XDG_CONFIG_HOME", pTmp.Path("config")) {
    platform::SetPublicDesktopForTests(pTmp.Path("publico/Desktop"));
  }
  ~AreasDeTrabalho() { platform::SetPublicDesktopForTests(""); }

 private:
  ScopedEnv FHome;
  ScopedEnv FConfig;  // no user-dirs file there: the desktop is $HOME/Desktop
};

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
  AreasDeTrabalho areas(tmp);
  WriteFile(tmp.Path("VEK/exe/OrvantaERP.exe"), "MZ novo");
  if (caso.iniAntigo) WriteFile(tmp.Path("VEK/exe/VEK.ini"), "[VEK]\nBanco=C:\\VEK\\DADOS\n");
  if (caso.atalhoAntigo) WriteFile(tmp.Path("home/Desktop/VEK.lnk"), "atalho antigo");
  if (caso.iniNovoExistente) WriteFile(tmp.Path("VEK/exe/OrvantaERP.ini"), "[antigo]\r\n");

  TRelatoresGravados relatos;
  AposentarVEK(tmp.Path("VEK/exe/"), tmp.Path(caso.caminhoInstalacao), "OrvantaERP.exe",
               relatos.relatores);

  const std::string iniNovo = tmp.Path("VEK/exe/OrvantaERP.ini");
  const std::string atalhoNovo = tmp.Path("home/Desktop/ORVANTA ERP.lnk");
  if (caso.iniNovoExistente) {
    // What the operator may have changed in the new file since stays.
    EXPECT_EQ(ReadFile(iniNovo), "[antigo]\r\n");
  } else if (caso.iniAntigo) {
    EXPECT_EQ(ReadFile(iniNovo), "[VEK]\r\nBanco=C:\\VEK\\DADOS\r\n");
  } else {
    EXPECT_FALSE(fs::exists(iniNovo));
  }
  if (caso.iniAntigo) {
    EXPECT_EQ(ReadFile(tmp.Path("VEK/exe/VEK.ini")), "[VEK]\nBanco=C:\\VEK\\DADOS\n");
  }
  // A VEK.lnk would point at a retired program: it goes whether or not there is a VEK.ini.
  EXPECT_FALSE(fs::exists(tmp.Path("home/Desktop/VEK.lnk")));
  ASSERT_EQ(fs::exists(atalhoNovo), caso.atalhoAntigo);
  if (caso.atalhoAntigo) {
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
                      TCasoMigracao{"IniNovoMantido", "VEK/exe/", true, true, true},
                      TCasoMigracao{"SemNada", "VEK/exe/", false, false, true},
                      TCasoMigracao{"PastaDoSistema", "VEK/", true, true, false},
                      TCasoMigracao{"MinusculasNoCaminho", "vek/Exe/", true, true, false},
                      TCasoMigracao{"ExeDuasVezes", "EXE/VEK/EXE/", true, true, false}),
    [](const auto& info) { return std::string(info.param.nome); });

TEST(BaseInstalacao, TakesOutOnlyWholeFoldersNamedExe) {
  const std::string s(1, platform::kSeparator);
  struct {
    std::string pasta, base;
  } casos[] = {
      {s + "VEK" + s + "exe" + s, s + "VEK" + s},
      {s + "EXE" + s + "VEK" + s + "Exe" + s, s + "VEK" + s},
      // A system folder whose name ends in "exe" keeps its name.
      {s + "Orvanta exe" + s + "exe" + s, s + "ORVANTA EXE" + s},
      {s + "Orvanta exe" + s, s + "ORVANTA EXE" + s},
      {s + "sistemas" + s + "vekexe" + s, s + "SISTEMAS" + s + "VEKEXE" + s},
      {s + "VEK" + s, s + "VEK" + s},
  };
  for (const auto& caso : casos) EXPECT_EQ(BaseInstalacao(caso.pasta), caso.base) << caso.pasta;
}

// The whole move around one program folder <tmp>/VEK/exe/ and both desktops.
class MudancaERP : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::clock::SetForTests(platform::clock::Now());
    kDia = platform::clock::FormatLocal("%Y%m%d");
    WriteFile(Programa("OrvantaERP.exe"), "MZ novo");
    WriteFile(Programa("VEK.exe"), "MZ velho");
    WriteFile(Programa("VEK.ini"), "[VEK]\n");
  }
  void TearDown() override { platform::clock::SetForTests(std::nullopt); }

  std::string Programa(const std::string& pNome) const { return tmp.Path("VEK/exe/" + pNome); }
  std::string Usuario(const std::string& pNome) const { return tmp.Path("home/Desktop/" + pNome); }
  std::string Publica(const std::string& pNome) const {
    return tmp.Path("publico/Desktop/" + pNome);
  }
  void Aposentar(const std::string& pNome = "OrvantaERP.exe") {
    AposentarVEK(Programa(""), Programa(""), pNome, relatos.relatores);
  }
  // The text the step failed with, or empty.
  std::string FalhaAoAposentar() {
    try {
      Aposentar();
    } catch (const std::exception& erro) {
      return erro.what();
    }
    return "";
  }

  TempFolder tmp;
  AreasDeTrabalho areas{tmp};
  TRelatoresGravados relatos;
  std::string kDia;
};

TEST_F(MudancaERP, ReplacesTheShortcutOnBothDesktopsAndRetiresVekLast) {
  WriteFile(Usuario("VEK.lnk"), "atalho do usuario");
  WriteFile(Publica("VEK.lnk"), "atalho de todos");

  Aposentar();

  EXPECT_EQ(ReadFile(Programa("OrvantaERP.ini")), "[VEK]\r\n");
  for (const std::string& atalho : {Usuario("ORVANTA ERP.lnk"), Publica("ORVANTA ERP.lnk")}) {
    auto campos = ReadWithLnkinfo(atalho);
    EXPECT_EQ(campos["Description"], "ORVANTA ERP") << atalho << campos["(output)"];
    EXPECT_EQ(campos["Local path"], Programa("OrvantaERP.exe")) << atalho;
  }
  EXPECT_FALSE(fs::exists(Usuario("VEK.lnk")));
  EXPECT_FALSE(fs::exists(Publica("VEK.lnk")));
  // Nothing is lost: each old shortcut is kept in the program folder, told apart by its place.
  EXPECT_EQ(ReadFile(Programa(kDia + "_VEK.lnk")), "atalho do usuario");
  EXPECT_EQ(ReadFile(Programa(kDia + "_VEK (Público).lnk")), "atalho de todos");
  EXPECT_FALSE(fs::exists(Programa("VEK.exe")));
  EXPECT_EQ(ReadFile(Programa(kDia + "_VEK.exe")), "MZ velho");
  EXPECT_FALSE(fs::exists(Programa(transacao::kPreparo)));
}

// Whatever cannot be written (a full disk, a desktop without rights) keeps VEK.exe and
// tells why; once the cause is gone, the next run finishes the move.
TEST_F(MudancaERP, AStepThatFailsKeepsVekAndTheNextRunFinishes) {
  struct {
    const char* nome;
    std::string bloqueio;  // a folder where the step must write a file
    const char* motivo;
  } casos[] = {
      {"ini", Programa("OrvantaERP.ini"), "Nao foi possivel gravar "},
      {"atalho do usuario", Usuario("ORVANTA ERP.lnk"), "Nao foi possivel criar o atalho "},
      {"atalho publico", Publica("ORVANTA ERP.lnk"), "Nao foi possivel criar o atalho "},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nome);
    WriteFile(Programa("VEK.exe"), "MZ velho");
    WriteFile(Usuario("VEK.lnk"), "atalho do usuario");
    WriteFile(Publica("VEK.lnk"), "atalho de todos");
    fs::create_directories(caso.bloqueio);

    const std::string falha = FalhaAoAposentar();

    EXPECT_NE(falha.find(caso.motivo), std::string::npos) << falha;
    EXPECT_NE(falha.find(caso.bloqueio), std::string::npos) << falha;
    EXPECT_EQ(ReadFile(Programa("VEK.exe")), "MZ velho");
    EXPECT_FALSE(fs::exists(Programa(kDia + "_VEK.exe")));
    // All or nothing: no part of the move stays.
    EXPECT_EQ(ReadFile(Usuario("VEK.lnk")), "atalho do usuario");
    EXPECT_EQ(ReadFile(Publica("VEK.lnk")), "atalho de todos");
    EXPECT_EQ(fs::is_directory(Programa("OrvantaERP.ini")),
              caso.bloqueio == Programa("OrvantaERP.ini"));
    for (const std::string& atalho : {Usuario("ORVANTA ERP.lnk"), Publica("ORVANTA ERP.lnk")}) {
      EXPECT_EQ(fs::exists(atalho), caso.bloqueio == atalho) << atalho;
    }
    EXPECT_FALSE(fs::exists(Programa(kDia + "_VEK.lnk")));

    fs::remove_all(caso.bloqueio);
    EXPECT_EQ(FalhaAoAposentar(), "");
    EXPECT_EQ(ReadFile(Programa("OrvantaERP.ini")), "[VEK]\r\n");
    EXPECT_TRUE(fs::exists(Usuario("ORVANTA ERP.lnk")));
    EXPECT_TRUE(fs::exists(Publica("ORVANTA ERP.lnk")));
    EXPECT_FALSE(fs::exists(Usuario("VEK.lnk")));
    EXPECT_FALSE(fs::exists(Publica("VEK.lnk")));
    EXPECT_FALSE(fs::exists(Programa("VEK.exe")));
    EXPECT_EQ(ReadFile(Programa(kDia + "_VEK.exe")), "MZ velho");

    fs::remove(Programa(kDia + "_VEK.exe"));
    fs::remove(Programa(kDia + "_VEK.lnk"));
    fs::remove(Programa(kDia + "_VEK (Público).lnk"));
    fs::remove(Programa("OrvantaERP.ini"));
    fs::remove(Usuario("ORVANTA ERP.lnk"));
    fs::remove(Publica("ORVANTA ERP.lnk"));
  }
}

// A run that retired VEK.exe before the move was all or nothing left the rest waiting.
TEST_F(MudancaERP, WithVekAlreadyGoneTheWaitingIniAndShortcutsAreFinished) {
  fs::remove(Programa("VEK.exe"));
  WriteFile(Publica("VEK.lnk"), "atalho de todos");

  Aposentar();

  EXPECT_EQ(ReadFile(Programa("OrvantaERP.ini")), "[VEK]\r\n");
  EXPECT_TRUE(fs::exists(Publica("ORVANTA ERP.lnk")));
  EXPECT_FALSE(fs::exists(Publica("VEK.lnk")));
  EXPECT_FALSE(fs::exists(Programa(kDia + "_VEK.exe")));
}

TEST_F(MudancaERP, NothingMovesForAnotherFileOrWithoutTheNewProgram) {
  WriteFile(Usuario("VEK.lnk"), "atalho do usuario");
  Aposentar("VEK.exe");
  Aposentar("midas.dll");
  fs::remove(Programa("OrvantaERP.exe"));
  Aposentar("util/OrvantaERP.exe");
  EXPECT_TRUE(fs::exists(Programa("VEK.exe")));
  EXPECT_TRUE(fs::exists(Usuario("VEK.lnk")));
  EXPECT_FALSE(fs::exists(Programa("OrvantaERP.ini")));
}

// An earlier retirement of the same day is never overwritten.
TEST_F(MudancaERP, ARetirementNameTakenMovesToTheMinutesName) {
  WriteFile(Programa(kDia + "_VEK.exe"), "aposentado antes");
  Aposentar();
  EXPECT_EQ(ReadFile(Programa(kDia + "_VEK.exe")), "aposentado antes");
  EXPECT_EQ(ReadFile(Programa(platform::clock::FormatLocal("%Y%m%d%H%M") + "_VEK.exe")),
            "MZ velho");
  EXPECT_FALSE(fs::exists(Programa("VEK.exe")));
}
