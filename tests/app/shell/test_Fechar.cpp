// Closing the window while a download drips in cancels the run: the partial download goes,
// the program file keeps its bytes, no backup is made, no box comes up, and the window
// closes once the run has unwound.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSignalBlocker>
#include <QTimer>
#include <filesystem>
#include <string>

#include "JanelaDeTeste.h"
#include "JanelaMostrada.h"
#include "Nginx.h"
#include "Radosgw.h"
#include "TempFolder.h"

namespace fs = std::filesystem;

namespace {

bool HaDownloadEmCurso(const std::string& pPasta) {
  std::error_code erro;
  for (fs::recursive_directory_iterator item(pPasta + "/.atualizando", erro), fim;
       !erro && item != fim; item.increment(erro)) {
    if (item->is_regular_file()) return true;
  }
  return false;
}

TEST(FecharDuranteOperacao, ClosingDuringASlowDownloadCancelsAndClosesOnceTheRunUnwound) {
  TempFolder tmp;
  const std::string pasta = tmp.Path("VEK/exe");
  const std::string prefixo = "janela-fechar-" + std::to_string(getpid());
  const std::string versao = "20.fechar";
  const std::string velho(70000, 'v');
  nginx::PutFile(prefixo + "/" + versao + "/Prog.exe", std::string(70000, 'n'));
  radosgw::LayOutBucket(prefixo, true, {radosgw::Put(versao + "/Prog.exe", "x")});
  WriteFile(pasta + "/Prog.exe", velho);

  TConfiguracoes config;
  config.armazenamento = radosgw::Settings(prefixo);
  config.armazenamento.caFile = nginx::CaFile();
  config.enderecoRelease =
      "https://localhost:" + std::to_string(FAULT_SERVER_PORT) + "/drip/20/" + prefixo;
  TJanelaDeTeste teste({pasta + "/atualizador", pasta, true}, config);
  TfrmPrincipal& janela = *teste.janela;
  MostrarEAguardarVersoes(janela);
  {
    const QSignalBlocker bloqueio(janela.cbbPasta);
    janela.cbbPasta->addItem(QString::fromStdString(versao));
    janela.cbbPasta->setCurrentIndex(janela.cbbPasta->count() - 1);
  }
  bool fechou = false;
  QTimer vigia;
  QObject::connect(&vigia, &QTimer::timeout, [&] {
    if (fechou || !HaDownloadEmCurso(pasta)) return;
    janela.close();  // refused while the run goes on: it cancels the run instead
    fechou = true;
  });
  vigia.start(50);
  janela.Tratar([&] { janela.ExecutarOpcao(TOpcao::Arquivo("Prog.exe")); });
  bool visivelNoFim = false;
  GirarAte([&] {
    if (!janela.OperacaoEmCurso()) return true;
    visivelNoFim = janela.isVisible();
    return false;
  });
  vigia.stop();

  EXPECT_TRUE(fechou);
  // The window stayed until the worker had ended, then closed.
  EXPECT_TRUE(visivelNoFim);
  GirarAte([&] { return !janela.isVisible(); });
  EXPECT_FALSE(janela.isVisible());
  EXPECT_TRUE(teste.caixas.caixas.empty()) << teste.caixas.caixas.front().texto;
  EXPECT_TRUE(ReadFile(pasta + "/Prog.exe") == velho);
  for (const auto& item : fs::recursive_directory_iterator(pasta)) {
    const std::string nome = item.path().filename().string();
    EXPECT_TRUE(nome == "Prog.exe" || nome == "atualizador.log") << item.path();
  }
  fs::remove_all(nginx::WwwRoot() + "/" + prefixo);
}

}  // namespace
