// The headless whole-version run, killed with SIGKILL at random moments while slow downloads
// run (tools/fault-server.py sends each body in pieces). After every kill, once the next start
// of the updater has completed or undone the swap the kill interrupted, the installation is
// entirely old or entirely new: every program file under its own name, whole, and every
// backup of a new file holding its old bytes. A run left alone at the end completes the update.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ArquivoIni.h"
#include "Nginx.h"
#include "Radosgw.h"
#include "ReleaseWeb.h"
#include "TempFolder.h"
#include "Zip.h"

extern char** environ;
namespace fs = std::filesystem;

namespace {

constexpr int kArquivos = 12;
constexpr int kInterrupcoes = 30;

std::string Nome(int pIndice) { return "Prog" + std::to_string(pIndice) + ".exe"; }

std::string Conteudo(const std::string& pVersao, int pIndice) {
  std::mt19937 gerador(static_cast<unsigned>(pIndice * 2 + (pVersao == "novo")));
  std::string bytes = pVersao + " " + Nome(pIndice) + "\n";
  const size_t cabecalho = bytes.size();
  bytes.resize(100000 + 1000 * pIndice);
  for (size_t i = cabecalho; i < bytes.size(); ++i) bytes[i] = static_cast<char>(gerador());
  return bytes;
}

// The updater's process, started in the program folder with a quiet environment.
class TAtualizador {
 public:
  TAtualizador(const std::string& pPasta, const std::string& pVersao, const std::string& pHome)
      : TAtualizador(pPasta, std::vector<std::string>{"--executar", pVersao, ""}, pHome) {}
  TAtualizador(const std::string& pPasta, const std::vector<std::string>& pArgumentos,
               const std::string& pHome) {
    std::vector<std::string> ambiente = {"HOME=" + pHome, "XDG_CONFIG_HOME=" + pHome + "/config",
                                         "QT_QPA_PLATFORM=offscreen", "TZ=UTC",
                                         "PATH=/usr/bin:/bin"};
    std::vector<std::string> argumentos = {pPasta + "/atualizador"};
    argumentos.insert(argumentos.end(), pArgumentos.begin(), pArgumentos.end());
    std::vector<char*> envp, argv;
    for (std::string& a : ambiente) envp.push_back(a.data());
    for (std::string& a : argumentos) argv.push_back(a.data());
    envp.push_back(nullptr);
    argv.push_back(nullptr);
    posix_spawn_file_actions_t acoes;
    posix_spawn_file_actions_init(&acoes);
    posix_spawn_file_actions_addchdir_np(&acoes, pPasta.c_str());
    const std::string saida = pHome + "/saida.txt";
    posix_spawn_file_actions_addopen(&acoes, 1, saida.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&acoes, 1, 2);
    if (posix_spawn(&FPid, argv[0], &acoes, nullptr, argv.data(), envp.data()) != 0) FPid = -1;
    posix_spawn_file_actions_destroy(&acoes);
  }

  // Kills the process and reaps it; true when it was still running.
  bool Matar() {
    int estado = 0;
    if (FPid <= 0 || waitpid(FPid, &estado, WNOHANG) == FPid) return false;
    kill(FPid, SIGKILL);
    waitpid(FPid, &estado, 0);
    return true;
  }

  // The exit status, waiting at most `pSegundos`; -1 when it ran longer (then killed).
  int Esperar(int pSegundos) {
    int estado = 0;
    for (int i = 0; i < pSegundos * 20; ++i) {
      if (waitpid(FPid, &estado, WNOHANG) == FPid) {
        return WIFEXITED(estado) ? WEXITSTATUS(estado) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    Matar();
    return -1;
  }

  bool Iniciado() const { return FPid > 0; }

  void Sinalizar(int pSinal) { kill(FPid, pSinal); }

 private:
  pid_t FPid = -1;
};

// The new build of every program file and the three packages on nginx, mirrored into the
// bucket `pPrefixo`; the updater in `pPasta` set to fetch them slowly through the fault server.
void PublicarEInstalarAtualizador(const TempFolder& pTmp, const std::string& pPrefixo,
                                  const std::string& pVersao, const std::string& pPasta) {
  fs::remove_all(nginx::WwwRoot() + "/" + pPrefixo);
  for (int i = 1; i <= kArquivos; ++i) {
    nginx::PutFile(pPrefixo + "/" + pVersao + "/" + Nome(i), Conteudo("novo", i));
  }
  fs::create_directories(pTmp.Path("zips"));
  for (const char* pacote : {"dll.zip", "schemas.zip", "relatorios.zip"}) {
    const std::string zip = pTmp.Path("zips/") + pacote;
    CriarZip(zip, {{std::string("pacote/") + pacote + ".txt", "conteúdo"}});
    nginx::PutFile(pPrefixo + "/instalacao/" + pacote, ReadFile(zip));
  }
  releaseweb::EspelharNoBalde(pPrefixo, pPrefixo);
  fs::create_directories(pPasta);
  fs::copy_file(ATUALIZADOR_EXE, pPasta + "/atualizador");
  TConfiguracoes config;
  config.armazenamento = radosgw::Settings(pPrefixo);
  config.armazenamento.caFile = nginx::CaFile();
  config.enderecoRelease =
      "https://localhost:" + std::to_string(FAULT_SERVER_PORT) + "/slow/30/" + pPrefixo;
  GravarIni(pPasta + "/atualizador.ini", config, true);
}

// What a run left half made in the program folder: staging folders and half-written records.
std::vector<std::string> Sobras(const std::string& pPasta) {
  std::vector<std::string> sobras;
  for (const auto& item : fs::directory_iterator(pPasta)) {
    const std::string nome = item.path().filename().string();
    if (nome == ".atualizando" || nome == ".atualizando-pacotes" ||
        nome.find(".part") != std::string::npos) {
      sobras.push_back(nome);
    }
  }
  return sobras;
}

TEST(ExecucaoInterrompida, KilledRunsNeverLeaveAProgramFileMissingOrHalfWritten) {
  setenv("TZ", "UTC", 1);
  tzset();
  TempFolder tmp;
  const std::string pasta = tmp.Path("VEK/exe");
  const std::string home = tmp.Path("home");
  const std::string prefixo = "faults-interrompida-" + std::to_string(getpid());
  const std::string versao = "20.interrompida";
  fs::create_directories(home);
  for (int i = 1; i <= kArquivos; ++i) WriteFile(pasta + "/" + Nome(i), Conteudo("velho", i));
  PublicarEInstalarAtualizador(tmp, prefixo, versao, pasta);

  // FAULTS_SEED repeats a campaign; without it each run draws its own.
  const char* sementeDada = std::getenv("FAULTS_SEED");
  const unsigned semente = sementeDada && *sementeDada
                               ? static_cast<unsigned>(std::stoul(sementeDada))
                               : std::random_device{}();
  std::cout << "[ campaign ] seed " << semente << " (FAULTS_SEED=" << semente << " repeats it)"
            << std::endl;
  std::mt19937 gerador(semente);
  std::uniform_int_distribution<int> momento(150, 1400);  // ms after the start
  int mortas = 0, duranteDownload = 0, duranteTroca = 0, novas = 0, parciais = 0, perdidos = 0;
  // Partial downloads of killed runs stay behind; a new one shows a kill mid-download.
  auto partes = [&] {
    std::set<std::string> nomes;
    if (fs::exists(pasta + "/.atualizando")) {
      for (const auto& item : fs::directory_iterator(pasta + "/.atualizando")) {
        if (item.path().extension() == ".part") nomes.insert(item.path().filename().string());
      }
    }
    return nomes;
  };
  // The backups of the program files, by name.
  auto backups = [&] {
    std::set<std::string> nomes;
    for (const auto& item : fs::directory_iterator(pasta)) {
      const std::string nome = item.path().filename().string();
      if (nome.find("_Prog") != std::string::npos) nomes.insert(nome);
    }
    return nomes;
  };
  const std::string dia = [] {
    char texto[16];
    const std::time_t agora = std::time(nullptr);
    std::strftime(texto, sizeof texto, "%Y%m%d", std::gmtime(&agora));
    return std::string(texto);
  }();
  int rodadas = 0;
  for (int rodada = 0; mortas < kInterrupcoes && rodada < 2 * kInterrupcoes; ++rodada) {
    ++rodadas;
    const int ms = momento(gerador);
    const std::set<std::string> antes = partes();
    TAtualizador atualizador(pasta, versao, home);
    ASSERT_TRUE(atualizador.Iniciado());
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    if (atualizador.Matar()) ++mortas;
    duranteDownload += partes().size() > antes.size();
    const bool diarioPendente = fs::exists(pasta + "/atualizador.transacao");

    // The next start, in any mode, completes or undoes the swap, and says so.
    TAtualizador seguinte(pasta, std::vector<std::string>{"--listar-versoes"}, home);
    ASSERT_EQ(seguinte.Esperar(60), 0) << ReadFile(home + "/saida.txt");
    const std::string saida = ReadFile(home + "/saida.txt");
    if (diarioPendente) {
      ++duranteTroca;
      EXPECT_NE(saida.find("TROCA INTERROMPIDA "), std::string::npos) << saida;
    }
    EXPECT_FALSE(fs::exists(pasta + "/atualizador.transacao"));
    // ... and leaves the folder as a clean run leaves it.
    for (const std::string& resto : Sobras(pasta)) ADD_FAILURE() << "left behind: " << resto;

    const std::string contexto = "kill " + std::to_string(rodada) + " at " + std::to_string(ms) +
                                 " ms" + (diarioPendente ? " (during the swap)" : "");
    int velhos = 0, novosAqui = 0;
    for (int i = 1; i <= kArquivos; ++i) {
      const std::string arquivo = pasta + "/" + Nome(i);
      if (!fs::exists(arquivo)) {
        ++perdidos;
        ADD_FAILURE() << contexto << ", " << Nome(i) << ": gone";
        continue;
      }
      const std::string bytes = ReadFile(arquivo);
      if (bytes == Conteudo("velho", i)) {
        ++velhos;
      } else if (bytes == Conteudo("novo", i)) {
        ++novosAqui;
        EXPECT_TRUE(ReadFile(pasta + "/" + dia + "_" + Nome(i)) == Conteudo("velho", i))
            << contexto << ", " << Nome(i) << ": its backup lost the old bytes";
      } else {
        ++parciais;
        ADD_FAILURE() << contexto << ", " << Nome(i) << ": " << bytes.size()
                      << " bytes, neither old nor new";
      }
    }
    EXPECT_TRUE(velhos == kArquivos || novosAqui == kArquivos)
        << contexto << ": " << velhos << " old and " << novosAqui << " new files";
    if (velhos == kArquivos) EXPECT_TRUE(backups().empty()) << contexto;
    if (novosAqui == kArquivos) {
      // Each round starts again from the old installation.
      ++novas;
      for (const std::string& nome : backups()) fs::remove(pasta + "/" + nome);
      fs::remove(pasta + "/atualizador.anterior");
      for (int i = 1; i <= kArquivos; ++i) WriteFile(pasta + "/" + Nome(i), Conteudo("velho", i));
    }
  }

  // Left alone, a run completes the update.
  TAtualizador ultima(pasta, versao, home);
  EXPECT_EQ(ultima.Esperar(60), 0) << ReadFile(home + "/saida.txt");
  EXPECT_EQ(ReadFile(pasta + "/pacote/relatorios.zip.txt"), "");  // reports go to the system
  EXPECT_EQ(ReadFile(tmp.Path("VEK/pacote/relatorios.zip.txt")), "conteúdo");
  for (int i = 1; i <= kArquivos; ++i) {
    EXPECT_TRUE(ReadFile(pasta + "/" + Nome(i)) == Conteudo("novo", i)) << Nome(i);
  }
  int restos = 0;
  if (fs::exists(pasta + "/.atualizando")) {
    for (const auto& item : fs::recursive_directory_iterator(pasta + "/.atualizando")) {
      restos += item.is_regular_file();
    }
  }
  EXPECT_EQ(mortas, kInterrupcoes);
  std::cout << "[ campaign ] seed " << semente << ": " << rodadas + 1 << " runs, " << mortas
            << " killed (" << duranteDownload << " during a download, " << duranteTroca
            << " during the swap), " << novas << " ended entirely new, " << parciais << " partial, "
            << perdidos << " lost; " << restos << " leftover files in .atualizando\n";
  RecordProperty("killed", mortas);
  RecordProperty("killed_during_download", duranteDownload);
  RecordProperty("killed_during_swap", duranteTroca);
  RecordProperty("files_lost", perdidos);
  fs::remove_all(nginx::WwwRoot() + "/" + prefixo);
}

// SIGTERM while a download drips in: the run stops, the partial download goes, the program
// files keep their bytes, no backup is made, and the status tells the signal.
TEST(ExecucaoInterrompida, SigtermDuringASlowDownloadCancelsTheRun) {
  setenv("TZ", "UTC", 1);
  tzset();
  TempFolder tmp;
  const std::string pasta = tmp.Path("VEK/exe");
  const std::string home = tmp.Path("home");
  const std::string prefixo = "faults-sigterm-" + std::to_string(getpid());
  const std::string versao = "20.sigterm";
  fs::create_directories(home);
  fs::remove_all(nginx::WwwRoot() + "/" + prefixo);
  std::vector<radosgw::TStep> passos;
  for (int i = 1; i <= 2; ++i) {
    passos.push_back(radosgw::Put(versao + "/" + Nome(i), "x"));
    nginx::PutFile(prefixo + "/" + versao + "/" + Nome(i), Conteudo("novo", i));
    WriteFile(pasta + "/" + Nome(i), Conteudo("velho", i));
  }
  radosgw::LayOutBucket(prefixo, true, passos);
  fs::copy_file(ATUALIZADOR_EXE, pasta + "/atualizador");
  TConfiguracoes config;
  config.armazenamento = radosgw::Settings(prefixo);
  config.armazenamento.caFile = nginx::CaFile();
  config.enderecoRelease =
      "https://localhost:" + std::to_string(FAULT_SERVER_PORT) + "/drip/20/" + prefixo;
  GravarIni(pasta + "/atualizador.ini", config, true);

  TAtualizador atualizador(pasta, versao, home);
  ASSERT_TRUE(atualizador.Iniciado());
  bool baixando = false;
  for (int i = 0; i < 600 && !baixando; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (fs::exists(pasta + "/.atualizando")) {
      for (const auto& item : fs::recursive_directory_iterator(pasta + "/.atualizando")) {
        baixando = baixando || item.is_regular_file();
      }
    }
  }
  ASSERT_TRUE(baixando) << ReadFile(home + "/saida.txt");
  atualizador.Sinalizar(SIGTERM);
  EXPECT_EQ(atualizador.Esperar(20), 128 + SIGTERM) << ReadFile(home + "/saida.txt");
  for (int i = 1; i <= 2; ++i) {
    EXPECT_TRUE(ReadFile(pasta + "/" + Nome(i)) == Conteudo("velho", i)) << Nome(i);
  }
  for (const auto& item : fs::recursive_directory_iterator(pasta)) {
    const std::string nome = item.path().filename().string();
    EXPECT_TRUE(nome.find(".part") == std::string::npos && nome != ".atualizando" &&
                nome.find("_Prog") == std::string::npos)
        << item.path();
  }
  const std::string suporte = ReadFile(pasta + "/atualizador.log");
  EXPECT_NE(suporte.find("OPERAÇÃO CANCELADA"), std::string::npos) << suporte;
  EXPECT_EQ(suporte.find(config.armazenamento.secretAccessKey), std::string::npos);
  fs::remove_all(nginx::WwwRoot() + "/" + prefixo);
}

// Two runs on one installation at the same time, in every pairing that changes it: the
// second waits for the first (or, told not to wait, refuses and changes nothing). Each pair
// ends with every program file entirely old or entirely new, every build that was ever
// installed still in the file or one of its backups, and an honest exit status.
TEST(ExecucaoInterrompida, TwoRunsOnOneInstallationNeverMixTheirFiles) {
  setenv("TZ", "UTC", 1);
  tzset();
  TempFolder tmp;
  const std::string pasta = tmp.Path("VEK/exe");
  const std::string prefixo = "faults-pares-" + std::to_string(getpid());
  const std::string versao = "20.pares";
  PublicarEInstalarAtualizador(tmp, prefixo, versao, pasta);

  const std::vector<std::string> atualizar = {"--executar", versao, ""};
  const std::vector<std::string> restaurar = {"--restaurar"};
  const std::vector<std::string> listar = {"--listar-versoes"};
  const std::vector<std::string> atualizarSemEsperar = {"--aguardar", "0", "--executar", versao,
                                                        ""};
  struct TPar {
    const char* nome;
    std::vector<std::string> primeiro, segundo;
    int statusSegundo;
  };
  const std::vector<TPar> pares = {
      {"undo during an update", atualizar, restaurar, 0},
      {"update during an undo", restaurar, atualizar, 0},
      {"listing during an update", atualizar, listar, 0},
      {"two updates", atualizar, atualizar, 0},
      {"two undos", restaurar, restaurar, 0},
      {"an update that may not wait", atualizar, atualizarSemEsperar, 8},
  };
  // Every build ever installed is still in the file or one of its backups.
  const auto guardados = [&](int pIndice) {
    std::set<std::string> conteudos;
    for (const auto& item : fs::directory_iterator(pasta)) {
      const std::string nome = item.path().filename().string();
      if (nome == Nome(pIndice) || (nome.size() > Nome(pIndice).size() + 1 &&
                                    nome.compare(nome.size() - Nome(pIndice).size() - 1,
                                                 std::string::npos, "_" + Nome(pIndice)) == 0)) {
        conteudos.insert(ReadFile(item.path().string()));
      }
    }
    return conteudos;
  };
  for (const TPar& par : pares) {
    // The installation as an update and its undo leave it: old files, the new ones as
    // backups, and an undo record that would bring them back.
    fs::remove_all(pasta + "/.atualizando");
    for (const auto& item : fs::directory_iterator(pasta)) {
      const std::string nome = item.path().filename().string();
      if (nome.find("_Prog") != std::string::npos || nome == "atualizador.anterior") {
        fs::remove(item.path());
      }
    }
    for (int i = 1; i <= kArquivos; ++i) WriteFile(pasta + "/" + Nome(i), Conteudo("velho", i));
    const std::string home1 = tmp.Path(std::string("home1-") + par.nome);
    const std::string home2 = tmp.Path(std::string("home2-") + par.nome);
    fs::create_directories(home1);
    fs::create_directories(home2);
    {
      TAtualizador antes(pasta, versao, home1);
      ASSERT_EQ(antes.Esperar(120), 0) << ReadFile(home1 + "/saida.txt");
      TAtualizador desfazer(pasta, restaurar, home1);
      ASSERT_EQ(desfazer.Esperar(60), 0) << ReadFile(home1 + "/saida.txt");
    }

    TAtualizador primeiro(pasta, par.primeiro, home1);
    // The second starts while the first is downloading (an update) or has just begun.
    std::this_thread::sleep_for(std::chrono::milliseconds(par.primeiro == atualizar ? 400 : 0));
    TAtualizador segundo(pasta, par.segundo, home2);
    const int status1 = primeiro.Esperar(120);
    const int status2 = segundo.Esperar(120);
    const std::string saida1 = ReadFile(home1 + "/saida.txt");
    const std::string saida2 = ReadFile(home2 + "/saida.txt");
    const std::string contexto =
        std::string(par.nome) + "\n--- first:\n" + saida1 + "\n--- second:\n" + saida2;
    EXPECT_EQ(status1, 0) << contexto;
    EXPECT_EQ(status2, par.statusSegundo) << contexto;
    if (par.statusSegundo != 0) {
      EXPECT_NE(saida2.find("Outra execução do atualizador está usando a instalação"),
                std::string::npos)
          << contexto;
    }
    EXPECT_EQ(saida1.find("TROCA INTERROMPIDA"), std::string::npos) << contexto;
    EXPECT_EQ(saida2.find("TROCA INTERROMPIDA"), std::string::npos) << contexto;

    int velhos = 0, novos = 0;
    for (int i = 1; i <= kArquivos; ++i) {
      const std::string bytes = ReadFile(pasta + "/" + Nome(i));
      velhos += bytes == Conteudo("velho", i);
      novos += bytes == Conteudo("novo", i);
      EXPECT_EQ(guardados(i), (std::set<std::string>{Conteudo("velho", i), Conteudo("novo", i)}))
          << par.nome << ": " << Nome(i) << " lost a build";
    }
    EXPECT_TRUE(velhos == kArquivos || novos == kArquivos)
        << contexto << "\n"
        << velhos << " old and " << novos << " new files";
    EXPECT_FALSE(fs::exists(pasta + "/atualizador.transacao")) << par.nome;
    EXPECT_FALSE(fs::exists(pasta + "/atualizador.trava")) << par.nome;
    for (const std::string& resto : Sobras(pasta)) {
      ADD_FAILURE() << par.nome << ": left behind " << resto;
    }
  }
  fs::remove_all(nginx::WwwRoot() + "/" + prefixo);
}

}  // namespace
