// The journaled swap of several program files: a failure at any file, or a process killed at
// any moment of the swap, ends in the whole old set or the whole new one.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "TempFolder.h"
#include "platform/Platform.h"
#include "update/Transacao.h"

namespace fs = std::filesystem;

namespace {

constexpr int kArquivos = 5;

std::string Nome(int pIndice) { return "Arq" + std::to_string(pIndice) + ".exe"; }
std::string Velho(int pIndice) { return "velho " + std::to_string(pIndice); }
std::string Novo(int pIndice) { return "novo " + std::to_string(pIndice); }

// A program folder with five old files, the new ones staged, and the swap that places them.
class TransacaoTeste : public ::testing::Test {
 protected:
  void SetUp() override { Preparar(Pasta()); }

  std::string Pasta() const { return tmp.Path("exe") + platform::kSeparator; }

  void Preparar(const std::string& pPasta) {
    for (int i = 1; i <= kArquivos; ++i) {
      WriteFile(pPasta + Nome(i), Velho(i));
      WriteFile(pPasta + ".atualizando/" + Nome(i), Novo(i));
    }
  }

  std::vector<TTroca> Trocas() const {
    std::vector<TTroca> trocas;
    for (int i = 1; i <= kArquivos; ++i) {
      trocas.push_back({Nome(i), ".atualizando/" + Nome(i), "20261215_" + Nome(i)});
    }
    return trocas;
  }

  // Every file under its own name with its old bytes, no backup, no journal.
  void EsperarVelhos(const std::string& pPasta, const std::string& pContexto) {
    for (int i = 1; i <= kArquivos; ++i) {
      EXPECT_EQ(ReadFile(pPasta + Nome(i)), Velho(i)) << pContexto << " " << Nome(i);
      EXPECT_FALSE(fs::exists(pPasta + "20261215_" + Nome(i))) << pContexto << " " << Nome(i);
    }
    EXPECT_FALSE(fs::exists(pPasta + transacao::kDiario)) << pContexto;
  }

  void EsperarNovos(const std::string& pPasta, const std::string& pContexto) {
    for (int i = 1; i <= kArquivos; ++i) {
      EXPECT_EQ(ReadFile(pPasta + Nome(i)), Novo(i)) << pContexto << " " << Nome(i);
      EXPECT_EQ(ReadFile(pPasta + "20261215_" + Nome(i)), Velho(i)) << pContexto << " " << Nome(i);
    }
    EXPECT_FALSE(fs::exists(pPasta + transacao::kDiario)) << pContexto;
  }

  TempFolder tmp;
};

}  // namespace

TEST_F(TransacaoTeste, ACompleteSwapKeepsEachOldFileAsItsBackupAndIsRecorded) {
  transacao::Trocar(Pasta(), Trocas());
  EsperarNovos(Pasta(), "swap");
  const std::vector<TTroca> ultima = transacao::UltimaTroca(Pasta());
  ASSERT_EQ(ultima.size(), static_cast<size_t>(kArquivos));
  EXPECT_EQ(ultima[2].destino, Nome(3));
  EXPECT_EQ(ultima[2].backup, "20261215_" + Nome(3));
  EXPECT_TRUE(ultima[2].origem.empty());
  EXPECT_TRUE(transacao::Recuperar(Pasta()).empty());
}

// The third step fails, once from the test seam and once for a real reason (its new file
// is gone, so the system refuses the rename): the two files already swapped go back.
TEST_F(TransacaoTeste, ASwapWhoseThirdStepFailsLeavesTheOldSet) {
  const std::function<void(std::vector<TTroca>&)> casos[] = {
      [](std::vector<TTroca>&) {},
      [this](std::vector<TTroca>& pTrocas) { fs::remove(Pasta() + pTrocas[2].origem); },
  };
  for (size_t caso = 0; caso < std::size(casos); ++caso) {
    fs::remove_all(tmp.Path("exe"));
    Preparar(Pasta());
    std::vector<TTroca> trocas = Trocas();
    casos[caso](trocas);
    std::string texto;
    try {
      transacao::Trocar(Pasta(), trocas, [&](size_t pPasso) {
        if (caso == 0 && pPasso == 2) throw std::runtime_error("falha injetada");
      });
    } catch (const transacao::EFalhaTroca& erro) {
      EXPECT_EQ(erro.Indice(), 2u);
      texto = erro.what();
    }
    EXPECT_NE(texto.find("Não foi possível colocar o arquivo novo em " + Pasta() + Nome(3)),
              std::string::npos)
        << texto;
    EXPECT_NE(texto.find("os arquivos já trocados voltaram ao que eram"), std::string::npos);
    EsperarVelhos(Pasta(), "caso " + std::to_string(caso));
    // The new files stay staged, for the caller to drop.
    EXPECT_EQ(ReadFile(Pasta() + ".atualizando/" + Nome(1)), Novo(1));
    EXPECT_TRUE(transacao::UltimaTroca(Pasta()).empty());
  }
}

#ifndef _WIN32
// A program that keeps a file (open, running it, or mapping it) is named in the failure, for
// the operator to close it; Windows asks its Restart Manager, the program's Wine tests too.
TEST_F(TransacaoTeste, AFileAnotherProgramKeepsIsNamedWithItsProcess) {
  Preparar(Pasta());
  const std::string alvo = Pasta() + Nome(3);
  const std::string programa = tmp.Path("segura");
  fs::copy_file("/bin/sleep", programa);
  struct TCaso {
    const char* nome;
    std::vector<std::string> argumentos;  // the holder, started now
    std::string nomeEsperado;             // empty: nobody holds the file
  } casos[] = {
      {"aberto", {"/bin/sh", "-c", "exec 3<\"$0\"; exec sleep 30", alvo}, "sleep"},
      {"executando", {programa, "30"}, "segura"},
      {"ninguem", {}, ""},
  };
  for (const TCaso& caso : casos) {
    const std::string alvoDoCaso = caso.argumentos.size() == 2 ? programa : alvo;
    pid_t filho = -1;
    if (!caso.argumentos.empty()) {
      filho = fork();
      if (filho == 0) {
        std::vector<char*> argv;
        for (const std::string& a : caso.argumentos) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
      }
      // Until the child holds the file.
      for (int i = 0; i < 200 && platform::ProgramsHolding(alvoDoCaso).empty(); ++i) usleep(10000);
    }
    const std::vector<std::string> donos = platform::ProgramsHolding(alvoDoCaso);
    if (caso.nomeEsperado.empty()) {
      EXPECT_TRUE(donos.empty()) << caso.nome;
    } else {
      EXPECT_EQ(donos, std::vector<std::string>{caso.nomeEsperado + " (processo " +
                                                std::to_string(filho) + ")"})
          << caso.nome;
    }
    if (caso.nomeEsperado == "sleep") {
      std::string texto;
      try {
        transacao::Trocar(Pasta(), Trocas(), [&](size_t pPasso) {
          if (pPasso == 2) throw std::runtime_error("Acesso negado");
        });
      } catch (const transacao::EFalhaTroca& erro) {
        texto = erro.what();
      }
      EXPECT_NE(texto.find(": Acesso negado (em uso por sleep (processo " + std::to_string(filho) +
                           "); feche esse programa e tente de novo)"),
                std::string::npos)
          << texto;
      EsperarVelhos(Pasta(), caso.nome);
    }
    if (filho > 0) {
      kill(filho, SIGKILL);
      waitpid(filho, nullptr, 0);
    }
  }
}
#endif

// A process killed at any moment of the swap: the folder as the kill left it, then the next
// start's recovery. The moments are the ones between the steps (taken from a real swap),
// and inside a step and inside an undo (the states the platform's renames pass through).
TEST_F(TransacaoTeste, AKillAtAnyMomentEndsInTheWholeOldOrTheWholeNewSet) {
#ifdef _WIN32
  GTEST_SKIP() << "the snapshots copy folders, which the MinGW library cannot do under Wine";
#endif
  // Copies of the folder before each step, journal included.
  std::vector<std::string> antes;
  transacao::Trocar(Pasta(), Trocas(), [&](size_t pPasso) {
    const std::string copia = tmp.Path("antes" + std::to_string(pPasso));
    fs::copy(tmp.Path("exe"), copia, fs::copy_options::recursive);
    antes.push_back(copia + platform::kSeparator);
  });
  ASSERT_EQ(antes.size(), static_cast<size_t>(kArquivos));

  const auto mover = [](const std::string& pDe, const std::string& pPara) {
    ASSERT_TRUE(platform::RenameNoReplace(pDe, pPara)) << pDe;
  };
  struct TMomento {
    std::string nome;
    size_t copia;                                   // the folder before this step
    std::function<void(const std::string&)> resto;  // what the kill let happen after it
    bool novo;                                      // the journal says the swap was complete
  };
  std::vector<TMomento> momentos;
  for (size_t passo = 0; passo < antes.size(); ++passo) {
    const std::string d = Nome(static_cast<int>(passo) + 1);
    momentos.push_back({"before step " + std::to_string(passo), passo, {}, false});
    // POSIX keeps the backup as a second name of the file, then renames the new one over it.
    momentos.push_back(
        {"step " + std::to_string(passo) + ", backup linked", passo,
         [d](const std::string& pPasta) { fs::copy_file(pPasta + d, pPasta + "20261215_" + d); },
         false});
    // Windows renames the current file to the backup, then the new one to the name.
    momentos.push_back(
        {"step " + std::to_string(passo) + ", file renamed to its backup", passo,
         [d, mover](const std::string& pPasta) { mover(pPasta + d, pPasta + "20261215_" + d); },
         false});
  }
  const auto ultimoPasso = [mover](const std::string& pPasta) {
    const std::string d = Nome(kArquivos);
    mover(pPasta + d, pPasta + "20261215_" + d);
    mover(pPasta + ".atualizando/" + d, pPasta + d);
  };
  momentos.push_back({"after the last step", kArquivos - 1, ultimoPasso, false});
  // An undo that was itself killed: the first file already back, the second half way.
  momentos.push_back({"undo killed half way", kArquivos - 1,
                      [ultimoPasso, mover](const std::string& pPasta) {
                        ultimoPasso(pPasta);
                        mover(pPasta + Nome(1), pPasta + ".atualizando/" + Nome(1));
                        mover(pPasta + "20261215_" + Nome(1), pPasta + Nome(1));
                        mover(pPasta + Nome(2), pPasta + ".atualizando/" + Nome(2));
                      },
                      false});
  momentos.push_back({"complete, before its record", kArquivos - 1,
                      [ultimoPasso](const std::string& pPasta) {
                        ultimoPasso(pPasta);
                        std::ofstream(CaminhoDeTeste(pPasta + transacao::kDiario),
                                      std::ios::app | std::ios::binary)
                            << "COMPLETA\n";
                      },
                      true});

  int rodada = 0;
  for (const TMomento& momento : momentos) {
    const std::string pasta = tmp.Path("kill" + std::to_string(++rodada)) + platform::kSeparator;
    fs::copy(antes[momento.copia], pasta, fs::copy_options::recursive);
    if (momento.resto) momento.resto(pasta);

    const std::vector<std::string> linhas = transacao::Recuperar(pasta);

    ASSERT_EQ(linhas.size(), 1u) << momento.nome;
    if (momento.novo) {
      EsperarNovos(pasta, momento.nome);
      EXPECT_EQ(linhas[0].rfind("TROCA INTERROMPIDA CONCLUÍDA: ", 0), 0u) << linhas[0];
      EXPECT_EQ(transacao::UltimaTroca(pasta).size(), static_cast<size_t>(kArquivos));
    } else {
      EsperarVelhos(pasta, momento.nome);
      EXPECT_EQ(linhas[0].rfind("TROCA INTERROMPIDA DESFEITA: ", 0), 0u) << linhas[0];
      EXPECT_TRUE(transacao::UltimaTroca(pasta).empty()) << momento.nome;
    }
    // A second start finds nothing left to do.
    EXPECT_TRUE(transacao::Recuperar(pasta).empty()) << momento.nome;
  }
}

// An undo is a swap of the same kind whose new bytes are the backups: run twice, it brings
// the files of the swap back.
TEST_F(TransacaoTeste, TheLastSwapCanBeUndoneAndTheUndoToo) {
  transacao::Trocar(Pasta(), Trocas());
  std::vector<TTroca> desfazer;
  for (const TTroca& troca : transacao::UltimaTroca(Pasta())) {
    desfazer.push_back({troca.destino, troca.backup, "202612151200_" + troca.destino});
  }
  transacao::Trocar(Pasta(), desfazer);
  for (int i = 1; i <= kArquivos; ++i) {
    EXPECT_EQ(ReadFile(Pasta() + Nome(i)), Velho(i));
    EXPECT_EQ(ReadFile(Pasta() + "202612151200_" + Nome(i)), Novo(i));
    EXPECT_FALSE(fs::exists(Pasta() + "20261215_" + Nome(i)));
  }
  EXPECT_EQ(transacao::UltimaTroca(Pasta())[0].backup, "202612151200_" + Nome(1));
}

// A file that had no previous version goes away on the undo, and comes back on its undo.
TEST_F(TransacaoTeste, AFileThatWasNotThereBeforeIsTakenAwayAndBroughtBack) {
  WriteFile(Pasta() + ".atualizando/Novo.exe", "novo");
  transacao::Trocar(Pasta(), {{"Novo.exe", ".atualizando/Novo.exe", ""}});
  EXPECT_EQ(ReadFile(Pasta() + "Novo.exe"), "novo");
  transacao::Trocar(Pasta(), {{"Novo.exe", "", "20261215_Novo.exe"}});
  EXPECT_FALSE(fs::exists(Pasta() + "Novo.exe"));
  EXPECT_EQ(transacao::UltimaTroca(Pasta())[0].backup, "20261215_Novo.exe");
  transacao::Trocar(Pasta(), {{"Novo.exe", "20261215_Novo.exe", ""}});
  EXPECT_EQ(ReadFile(Pasta() + "Novo.exe"), "novo");
}

TEST_F(TransacaoTeste, AJournalThatIsNotOursIsLeftAloneAndSaidSo) {
  WriteFile(Pasta() + transacao::kDiario, "outra coisa\n");
  const std::vector<std::string> linhas = transacao::Recuperar(Pasta());
  ASSERT_EQ(linhas.size(), 1u);
  EXPECT_EQ(linhas[0].rfind("TROCA INTERROMPIDA NÃO RECUPERADA: ", 0), 0u) << linhas[0];
  EXPECT_EQ(ReadFile(Pasta() + transacao::kDiario), "outra coisa\n");
}

// A journal or an undo record is a file anybody with rights to the folder may write: a name in
// it that leads outside the program folder, or a record far bigger than any swap writes, moves
// nothing and is named in the refusal; the journal stays and blocks the next swap.
TEST_F(TransacaoTeste, HostileRecordsMoveNothing) {
  const std::string fora = tmp.Path("fora/x.txt");
  WriteFile(fora, "de fora");
  std::vector<std::string> nomes = {"../fora/x.txt",
                                    "sub/../../fora/x.txt",
                                    "..\\fora\\x.txt",
                                    fora,
                                    "C:\\fora\\x.txt",
                                    "C:x.txt",
                                    "\\\\servidor\\c$\\x.txt",
                                    "Arq1.exe:oculto",
                                    "NUL",
                                    "Arq1.exe.",
                                    "atualizador.anterior"};
#ifndef _WIN32
  fs::create_directory_symlink(tmp.Path("fora"), Pasta() + "link");
  nomes.push_back("link/x.txt");
#endif
  const auto cabecalho = [](const std::string& pLinha) {
    return "ATUALIZADOR TRANSACAO 1\n" + pLinha + "\n";
  };
  std::vector<std::pair<std::string, std::string>> registros;  // what, record text
  for (const std::string& nome : nomes) {
    // A file brought in from outside, an outside file taken away, one put out.
    registros.push_back({"backup " + nome, cabecalho("TROCA\tNovo.exe\t\t" + nome)});
    registros.push_back({"file " + nome, cabecalho("TROCA\t" + nome + "\t\t20261215_x.txt")});
    registros.push_back({"origin " + nome, cabecalho("TROCA\tArq1.exe\t" + nome + "\t")});
  }
  registros.push_back({"huge", cabecalho("TROCA\tArq1.exe\t\t20261215_Arq1.exe") +
                                   std::string(5 * 1024 * 1024, '\n')});
  for (const auto& [caso, texto] : registros) {
    for (const char* registro : {transacao::kDiario, transacao::kAnterior}) {
      WriteFile(Pasta() + registro, texto);
      std::string falha;
      if (registro == std::string(transacao::kDiario)) {
        const std::vector<std::string> linhas = transacao::Recuperar(Pasta());
        ASSERT_EQ(linhas.size(), 1u) << caso;
        falha = linhas[0];
        EXPECT_TRUE(transacao::Pendente(Pasta())) << caso;
        EXPECT_THROW(transacao::Trocar(Pasta(), Trocas()), std::runtime_error) << caso;
      } else {
        try {
          transacao::UltimaTroca(Pasta());
          ADD_FAILURE() << caso << ": read";
        } catch (const std::runtime_error& erro) {
          falha = erro.what();
        }
      }
      EXPECT_NE(falha.find("Registro de troca recusado: " + Pasta() + registro), std::string::npos)
          << caso << ": " << falha;
      EXPECT_EQ(ReadFile(fora), "de fora") << caso;
      EXPECT_FALSE(fs::exists(Pasta() + "Novo.exe")) << caso;
      for (int i = 1; i <= kArquivos; ++i) EXPECT_EQ(ReadFile(Pasta() + Nome(i)), Velho(i)) << caso;
      fs::remove(Pasta() + registro);
    }
  }
}

// A journal that no start could settle stays the only map back to the old files: no new swap
// writes over it.
TEST_F(TransacaoTeste, APendingJournalBlocksTheNextSwap) {
  WriteFile(Pasta() + transacao::kDiario, "ATUALIZADOR TRANSACAO 1\nTROCA\tArq1.exe\t\t../x\n");
  const std::string antes = ReadFile(Pasta() + transacao::kDiario);
  try {
    transacao::Trocar(Pasta(), Trocas());
    FAIL() << "swapped over a pending journal";
  } catch (const std::runtime_error& erro) {
    EXPECT_NE(std::string(erro.what()).find(Pasta() + transacao::kDiario), std::string::npos)
        << erro.what();
  }
  EXPECT_EQ(ReadFile(Pasta() + transacao::kDiario), antes);
  for (int i = 1; i <= kArquivos; ++i) EXPECT_EQ(ReadFile(Pasta() + Nome(i)), Velho(i));
}
