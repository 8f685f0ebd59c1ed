// The move from VEK.exe to OrvantaERP.exe: configuration copy, desktop shortcuts, and VEK.exe
// retired last, so a move that failed half-way is finished by the next run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <vector>

#include "ArmazenamentoFalso.h"
#include "Arvore.h"
#include "RelatoresGravados.h"
#include "TempFolder.h"
#include "platform/Clock.h"
#include "platform/Platform.h"
#include "tests/platform/LnkInfo.h"
#include "update/Atualizacao.h"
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
      {"ini", Programa("OrvantaERP.ini"), "Não foi possível gravar "},
      {"atalho do usuario", Usuario("ORVANTA ERP.lnk"), "Não foi possível criar o atalho "},
      {"atalho publico", Publica("ORVANTA ERP.lnk"), "Não foi possível criar o atalho "},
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

// ---------------------------------------------------------------------------------------
// A process killed at any moment of the move, or of its undo: the next start's recovery
// leaves the installation as it was before, or (once the swap was complete) as it was after,
// and the next run gets the rest done.

namespace {

// One copy of the installation: <raiz>/VEK/exe/ and both desktops, which the system names
// while it lives.
class Instalacao {
 public:
  explicit Instalacao(std::string pRaiz)
      : FRaiz(std::move(pRaiz)),
        FHome("HOME", FRaiz + "/home"),
        FConfig("XDG_CONFIG_HOME", FRaiz + "/config") {
    platform::SetPublicDesktopForTests(FRaiz + "/publico/Desktop");
  }
  ~Instalacao() { platform::SetPublicDesktopForTests(""); }

  std::string Programa() const { return FRaiz + "/VEK/exe/"; }
  // The installation as a tree, the staging folder aside (a start leaves it for the clean-up).
  std::map<std::string, std::string> Estado() const {
    auto arvore = Arvore(FRaiz, transacao::kPreparo);
    arvore.erase("VEK/exe/" + std::string(transacao::kDiario));
    // A shortcut made by another run names that run's copy and time.
    for (auto& [caminho, conteudo] : arvore) {
      if (conteudo.rfind(std::string("L\0\0\0", 4), 0) == 0) conteudo = "<atalho feito agora>";
    }
    return arvore;
  }
  // A path of a place, as a journal row names it.
  std::string Caminho(const std::string& pLugar, const std::string& pNome) const {
    if (pLugar == "AREA DE TRABALHO") return FRaiz + "/home/Desktop/" + pNome;
    if (pLugar == "AREA DE TRABALHO PUBLICA") return FRaiz + "/publico/Desktop/" + pNome;
    return Programa() + pNome;  // the program folder, which holds the configuration here
  }

 private:
  std::string FRaiz;
  ScopedEnv FHome, FConfig;
};

std::vector<std::string> Separar(const std::string& pLinha) {
  std::vector<std::string> campos;
  std::stringstream fluxo(pLinha);
  std::string campo;
  while (std::getline(fluxo, campo, '\t')) campos.push_back(campo);
  if (!pLinha.empty() && pLinha.back() == '\t') campos.push_back("");
  return campos;
}

// The paths whose bytes differ between two trees, for the failure's text.
std::string Diferencas(const std::map<std::string, std::string>& pUma,
                       const std::map<std::string, std::string>& pOutra) {
  std::string diferencas;
  for (const auto& [caminho, conteudo] : pUma) {
    const auto outra = pOutra.find(caminho);
    if (outra == pOutra.end()) {
      diferencas += "+" + caminho + "\n";
    } else if (outra->second != conteudo) {
      diferencas += "~" + caminho + "\n";
    }
  }
  for (const auto& [caminho, conteudo] : pOutra) {
    if (!pUma.count(caminho)) diferencas += "-" + caminho + "\n";
  }
  return diferencas;
}

using TAcao = std::function<void(const Instalacao&)>;

// What a step of the journal's row `pPasso` does, in order: a kill may fall after any of them.
std::vector<TAcao> AcoesDoPasso(const Instalacao& pCopia, size_t pPasso) {
  std::ifstream diario(CaminhoDeTeste(pCopia.Programa() + transacao::kDiario));
  std::vector<std::vector<std::string>> linhas;
  for (std::string linha; std::getline(diario, linha);) {
    if (linha.rfind("TROCA\t", 0) == 0) linhas.push_back(Separar(linha));
  }
  const std::vector<std::string> c = linhas.at(pPasso);
  const std::string lugar = c.size() > 4 ? c[4] : "";
  const auto d = [=](const Instalacao& i) { return i.Caminho(lugar, c[1]); };
  const auto o = [=](const Instalacao& i) { return i.Programa() + c[2]; };
  const auto b = [=](const Instalacao& i) { return i.Programa() + c[3]; };
  const auto copiar = [](const std::string& pDe, const std::string& pPara) {
    fs::copy_file(CaminhoDeTeste(pDe), CaminhoDeTeste(pPara), fs::copy_options::overwrite_existing);
  };
  const auto mover = [](const std::string& pDe, const std::string& pPara) {
    fs::rename(CaminhoDeTeste(pDe), CaminhoDeTeste(pPara));
  };
  std::vector<TAcao> acoes;
  if (lugar.empty()) {
    // POSIX keeps the backup as a second name of the file, then renames the new one over it.
    if (!c[3].empty() && !c[2].empty()) acoes.push_back([=](auto& i) { copiar(d(i), b(i)); });
    if (c[2].empty()) acoes.push_back([=](auto& i) { mover(d(i), b(i)); });
    if (!c[2].empty()) acoes.push_back([=](auto& i) { mover(o(i), d(i)); });
    return acoes;
  }
  if (!c[3].empty()) acoes.push_back([=](auto& i) { copiar(d(i), b(i)); });
  if (!c[2].empty()) {
    acoes.push_back([=](auto& i) { copiar(o(i), d(i)); });
    acoes.push_back([=](auto& i) { fs::remove(CaminhoDeTeste(o(i))); });
  } else {
    acoes.push_back([=](auto& i) { fs::remove(CaminhoDeTeste(d(i))); });
  }
  return acoes;
}

class MortesNaMudanca : public ::testing::Test {
 protected:
  void SetUp() override { platform::clock::SetForTests(platform::clock::Now()); }
  void TearDown() override { platform::clock::SetForTests(std::nullopt); }

  std::string Raiz(const std::string& pNome) const { return tmp.Path(pNome); }

  // Runs `pOperacao` on <tmp>/real, copying the installation before each step of its swap;
  // then, for every moment a kill could fall on, a copy as the kill left it goes through the
  // next start's recovery, and `pRefazer` (the next run) on what the recovery gave back.
  void Campanha(
      const std::function<void(const Instalacao&, const transacao::TAntesDoPasso&)>& pOperacao,
      const std::function<void(const Instalacao&)>& pRefazer) {
    std::vector<std::string> antes;
    std::map<std::string, std::string> estadoAntes, estadoDepois;
    {
      Instalacao real(Raiz("real"));
      estadoAntes = real.Estado();
      pOperacao(real, [&](size_t pPasso) {
        const std::string copia = Raiz("antes" + std::to_string(pPasso));
        fs::remove_all(CaminhoDeTeste(copia));
        fs::copy(CaminhoDeTeste(Raiz("real")), CaminhoDeTeste(copia), fs::copy_options::recursive);
        antes.push_back(copia);
      });
      estadoDepois = real.Estado();
    }
    ASSERT_FALSE(antes.empty());
    ASSERT_NE(estadoAntes, estadoDepois);

    struct TMomento {
      std::string nome;
      size_t copia;
      size_t acoes;  // how many of the step's actions the kill let happen
      bool completa;
    };
    std::vector<TMomento> momentos;
    for (size_t passo = 0; passo < antes.size(); ++passo) {
      Instalacao copia(antes[passo]);
      const size_t acoes = AcoesDoPasso(copia, passo).size();
      for (size_t feitas = 0; feitas <= acoes; ++feitas) {
        momentos.push_back(
            {"step " + std::to_string(passo) + " after " + std::to_string(feitas) + " actions",
             passo, feitas, false});
      }
    }
    momentos.push_back({"complete, before its record", antes.size() - 1, 99, true});

    int rodada = 0;
    for (const TMomento& momento : momentos) {
      SCOPED_TRACE(momento.nome);
      const std::string raiz = Raiz("kill" + std::to_string(++rodada));
      fs::copy(CaminhoDeTeste(antes[momento.copia]), CaminhoDeTeste(raiz),
               fs::copy_options::recursive);
      Instalacao copia(raiz);
      const std::vector<TAcao> acoes = AcoesDoPasso(copia, momento.copia);
      for (size_t i = 0; i < std::min(momento.acoes, acoes.size()); ++i) acoes[i](copia);
      if (momento.completa) {
        std::ofstream(CaminhoDeTeste(copia.Programa() + transacao::kDiario),
                      std::ios::app | std::ios::binary)
            << "COMPLETA\n";
      }

      const auto linhas =
          transacao::Recuperar(copia.Programa(), LugaresDaMudanca(copia.Programa()));

      ASSERT_EQ(linhas.size(), 1u);
      EXPECT_EQ(linhas[0].rfind(momento.completa ? "TROCA INTERROMPIDA CONCLUÍDA: "
                                                 : "TROCA INTERROMPIDA DESFEITA: ",
                                0),
                0u)
          << linhas[0];
      EXPECT_EQ(Diferencas(copia.Estado(), momento.completa ? estadoDepois : estadoAntes), "");
      EXPECT_TRUE(
          transacao::Recuperar(copia.Programa(), LugaresDaMudanca(copia.Programa())).empty());
      if (!momento.completa) {
        pRefazer(copia);
        EXPECT_EQ(Diferencas(copia.Estado(), estadoDepois), "");
      }
    }
  }

  TempFolder tmp;
};

// The update of OrvantaERP.exe, then the move, which joins its record.
void PrepararPrimeiraAtualizacao(const Instalacao& pInstalacao, const std::string& pRaiz) {
  WriteFile(pInstalacao.Programa() + "VEK.exe", "MZ velho");
  WriteFile(pInstalacao.Programa() + "VEK.ini", "[VEK]\n");
  WriteFile(pRaiz + "/home/Desktop/VEK.lnk", "atalho do usuario");
  WriteFile(pRaiz + "/publico/Desktop/VEK.lnk", "atalho de todos");
  WriteFile(pRaiz + "/publico/Desktop/ORVANTA ERP.lnk", "atalho de antes");
  WriteFile(pInstalacao.Programa() + ".atualizando/OrvantaERP.exe", "MZ novo");
  transacao::Trocar(pInstalacao.Programa(),
                    {{"OrvantaERP.exe", ".atualizando/OrvantaERP.exe", ""}});
}

void Mudar(const Instalacao& pInstalacao, const transacao::TAntesDoPasso& pAntes = {}) {
  TRelatoresGravados relatos;
  AposentarVEK(pInstalacao.Programa(), pInstalacao.Programa(), "OrvantaERP.exe", relatos.relatores,
               transacao::TRegistro::Continuacao, pAntes);
}

void Restaurar(const Instalacao& pInstalacao, const transacao::TAntesDoPasso& pAntes = {}) {
  TConfiguracoes config;
  TArmazenamentoFalso armazenamento;
  TRelatoresGravados relatos;
  const std::string programa = pInstalacao.Programa();
  TAtualizacao atualizacao(config, armazenamento, relatos.relatores,
                           {programa, programa, programa + "../", programa});
  atualizacao.DefinirAntesDoPasso(pAntes);
  const auto trava = TTravaInstalacao::Tentar(programa);
  ASSERT_TRUE(trava);
  atualizacao.RestaurarVersaoAnterior(*trava);
  ASSERT_EQ(relatos.mensagens.caixas.size(), 1u);
  EXPECT_EQ(relatos.mensagens.caixas[0].titulo, "Mensagem do Atualizador")
      << relatos.mensagens.caixas[0].texto;
}

}  // namespace

TEST_F(MortesNaMudanca, AKillDuringTheMoveEndsBeforeOrAfterItAndTheNextRunFinishes) {
  {
    Instalacao real(Raiz("real"));
    PrepararPrimeiraAtualizacao(real, Raiz("real"));
  }
  Campanha(
      [](const Instalacao& pReal, const transacao::TAntesDoPasso& pAntes) { Mudar(pReal, pAntes); },
      [](const Instalacao& pCopia) { Mudar(pCopia); });
}

TEST_F(MortesNaMudanca, AKillDuringTheUndoOfTheMoveEndsBeforeOrAfterItAndTheNextUndoFinishes) {
  {
    Instalacao real(Raiz("real"));
    PrepararPrimeiraAtualizacao(real, Raiz("real"));
    Mudar(real);
  }
  Campanha([](const Instalacao& pReal,
              const transacao::TAntesDoPasso& pAntes) { Restaurar(pReal, pAntes); },
           [](const Instalacao& pCopia) { Restaurar(pCopia); });
}
