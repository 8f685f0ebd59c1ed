// Firebird 3.0 installation: batch file, download, uninstaller before installer, the outcome.
#include <QTimer>

#include "BancoTeste.h"

namespace {

const char* const kSwitches = "/SP- /VERYSILENT /COPYFBCLIEN /NORESTART";

struct TCasoInstalacao {
  const char* nome;
  int escolha;  // 0 "32 bits", 1 "64 bits"
  bool desinstalador64;
  bool desinstalador32;
  const char* instalador;
};

class InstalacaoFirebird : public BancoTeste,
                           public ::testing::WithParamInterface<TCasoInstalacao> {};

TEST_P(InstalacaoFirebird, UninstallsTheFirstFoundThenInstallsSilently) {
  const TCasoInstalacao& caso = GetParam();
  const std::string desinstalador64 =
      platform::ProgramFiles() + "/Firebird/Firebird_2_5/unins000.exe";
  const std::string desinstalador32 =
      platform::ProgramFilesX86() + "/Firebird/Firebird_2_5/unins000.exe";
  if (caso.desinstalador64) WriteExecutable(desinstalador64, Programa("desinstalador64"));
  if (caso.desinstalador32) WriteExecutable(desinstalador32, Programa("desinstalador32"));
  PublicarRelease(std::string("instalacao/firebird/") + caso.instalador, Programa("instalador"));
  const std::string pasta = Pasta("nova pasta/VEK/");
  Janela().edtCaminhoInstalacao->setText(QString::fromStdString(pasta));
  Janela().rdgSistemaOperacional->SetItemIndex(caso.escolha);

  Janela().btnBaixarFB->click();

  std::string lote;
  QStringList chamadas;
  if (caso.desinstalador64 || caso.desinstalador32) {
    const std::string usado = caso.desinstalador64 ? desinstalador64 : desinstalador32;
    lote += "\"" + usado + "\"\r\n";
    chamadas << (caso.desinstalador64 ? "desinstalador64" : "desinstalador32");
  }
  lote += "\"" + pasta + caso.instalador + "\"  " + kSwitches + "\r\n";
  chamadas << QString("instalador|/SP-|/VERYSILENT|/COPYFBCLIEN|/NORESTART");
  EXPECT_EQ(ReadFile(pasta + "instalacao.bat"), lote);
  EXPECT_EQ(Chamadas(), chamadas);
  ASSERT_EQ(caixas.caixas.size(), 1u);
  EXPECT_EQ(caixas.caixas[0].dono, TDonoMensagem::Tela);
  EXPECT_EQ(caixas.caixas[0].titulo, "Atualizador");
  EXPECT_EQ(caixas.caixas[0].texto, "Firebird 3.0 baixado e configurado com sucesso!");
  EXPECT_EQ(caixas.caixas[0].icone, TIconeMensagem::Nenhum);
  EXPECT_TRUE(
      Log().last().endsWith(QString::fromStdString(" - Executando: " + pasta + "instalacao.bat")))
      << Log().join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Casos, InstalacaoFirebird,
                         ::testing::Values(TCasoInstalacao{"sem_desinstalador_64_bits", 1, false,
                                                           false, "firebird-3.0.64.exe"},
                                           TCasoInstalacao{"os_dois_desinstaladores_so_o_primeiro",
                                                           1, true, true, "firebird-3.0.64.exe"},
                                           TCasoInstalacao{"so_o_segundo_32_bits", 0, false, true,
                                                           "firebird-3.0.32.exe"}),
                         [](const auto& info) { return std::string(info.param.nome); });

TEST_F(BancoTeste, AFailingInstallerEndsInTheFailureBoxNotTheSuccessBox) {
  PublicarRelease("instalacao/firebird/firebird-3.0.64.exe", Programa("instalador", "exit 2"));
  const std::string pasta = Pasta("VEK/");
  Janela().edtCaminhoInstalacao->setText(QString::fromStdString(pasta));
  Janela().rdgSistemaOperacional->SetItemIndex(1);

  Janela().btnBaixarFB->click();

  ASSERT_EQ(caixas.caixas.size(), 1u);
  EXPECT_EQ(caixas.caixas[0].icone, TIconeMensagem::Erro);
  EXPECT_EQ(caixas.caixas[0].texto, std::string("Falha na instalacao do Firebird 3.0: o arquivo " +
                                                pasta + "instalacao.bat terminou com o codigo 2."));
  EXPECT_TRUE(Janela().btnBaixarFB->isEnabled());
}

TEST_F(BancoTeste, AFailedDownloadEndsBeforeTheBatchRuns) {
  std::filesystem::create_directories(platform::ProgramFiles() + "/Firebird/Firebird_2_5");
  WriteExecutable(platform::ProgramFiles() + "/Firebird/Firebird_2_5/unins000.exe",
                  Programa("desinstalador64"));
  const std::string pasta = Pasta("VEK/");
  Janela().edtCaminhoInstalacao->setText(QString::fromStdString(pasta));
  Janela().rdgSistemaOperacional->SetItemIndex(1);

  Janela().btnBaixarFB->click();

  ASSERT_EQ(caixas.caixas.size(), 1u);
  EXPECT_EQ(caixas.caixas[0].icone, TIconeMensagem::Erro);
  EXPECT_TRUE(ComecaCom(caixas.caixas[0].texto,
                        std::string("Erro ao baixar \"" + pasta + "firebird-3.0.64.exe\".")))
      << caixas.caixas[0].texto;
  EXPECT_TRUE(std::filesystem::exists(pasta + "instalacao.bat"));
  EXPECT_TRUE(Chamadas().isEmpty());
}

// While the installer runs, the window answers its messages and refuses a second operation.
TEST_F(BancoTeste, TheWindowStaysLiveAndRefusesASecondOperationDuringTheWait) {
  const std::string liberar = Pasta("liberar");
  PublicarRelease("instalacao/firebird/firebird-3.0.64.exe",
                  Programa("instalador", "i=0; while [ ! -f '" + liberar +
                                             "' ]; do i=$((i+1)); [ $i -lt 1000 ] || exit 9; "
                                             "sleep 0.02; done"));
  const std::string pasta = Pasta("VEK/");
  Janela().edtCaminhoInstalacao->setText(QString::fromStdString(pasta));
  Janela().rdgSistemaOperacional->SetItemIndex(1);
  bool emCurso = false;
  bool botoesHabilitados = true;
  QTimer relogio;
  relogio.setInterval(10);
  QObject::connect(&relogio, &QTimer::timeout, [&] {
    // Only once the installer runs, so the click lands inside the wait.
    if (!std::filesystem::exists(Registro())) return;
    emCurso = Janela().OperacaoEmCurso();
    botoesHabilitados = Janela().btnBaixarIBExpert->isEnabled() || Janela().Button2->isEnabled();
    Janela().btnBaixarIBExpert->click();
    WriteFile(liberar, "");
    relogio.stop();
  });
  relogio.start();

  Janela().btnBaixarFB->click();

  EXPECT_TRUE(emCurso);
  EXPECT_FALSE(botoesHabilitados);
  ASSERT_EQ(caixas.caixas.size(), 1u);
  EXPECT_EQ(caixas.caixas[0].texto, "Firebird 3.0 baixado e configurado com sucesso!");
  EXPECT_FALSE(std::filesystem::exists(pasta + "ibexpert.zip"));
  EXPECT_TRUE(Janela().btnBaixarIBExpert->isEnabled());
}

TEST_F(BancoTeste, TheFolderButtonTakesTheFolderOfTheChosenName) {
  const std::string pasta = Pasta("escolhida");
  std::filesystem::create_directories(pasta);
  QTimer::singleShot(0, [&] {
    EXPECT_EQ(Janela().SaveDialog->selectedFiles().value(0).section('/', -1),
              "Caminho da Insatalacao");
    Janela().SaveDialog->selectFile(QString::fromStdString(pasta + "/qualquer nome"));
    static_cast<QDialog*>(Janela().SaveDialog)->accept();
  });
  Janela().edtCaminhoInstalacaoRightButtonClick();
  EXPECT_EQ(Janela().edtCaminhoInstalacao->text(), QString::fromStdString(pasta + "/"));

  QTimer::singleShot(0, [&] { Janela().SaveDialog->reject(); });
  Janela().edtCaminhoInstalacaoRightButtonClick();
  EXPECT_EQ(Janela().edtCaminhoInstalacao->text(), QString::fromStdString(pasta + "/"));
}

}  // namespace

// An installer changed on the web server after publishing never runs, whatever its size.
TEST_F(BancoTeste, AnInstallerThatDiffersFromThePublishedOneIsNeverRun) {
  const std::string publicado = Programa("instalador");
  for (const std::string& adulterado :
       {std::string(publicado).replace(publicado.find("instalador"), 1, "J"),
        publicado + "echo intruso\n"}) {
    PublicarRelease("instalacao/firebird/firebird-3.0.64.exe", publicado);
    AdulterarRelease("instalacao/firebird/firebird-3.0.64.exe", adulterado);
    const std::string pasta = Pasta("VEK/");
    caixas.caixas.clear();
    Janela().edtCaminhoInstalacao->setText(QString::fromStdString(pasta));
    Janela().rdgSistemaOperacional->SetItemIndex(1);

    Janela().btnBaixarFB->click();

    ASSERT_EQ(caixas.caixas.size(), 1u);
    EXPECT_EQ(caixas.caixas[0].icone, TIconeMensagem::Erro);
    EXPECT_NE(caixas.caixas[0].texto.find(
                  "Arquivo instalacao/firebird/firebird-3.0.64.exe difere do publicado: "),
              std::string::npos)
        << caixas.caixas[0].texto;
    EXPECT_FALSE(std::filesystem::exists(pasta + "firebird-3.0.64.exe"));
    EXPECT_TRUE(Chamadas().isEmpty());
  }
}
