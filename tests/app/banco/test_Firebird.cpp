// Firebird 3.0 installation: batch file, download, uninstaller before installer, the outcome.
#include <QTimer>

#include "BancoTeste.h"

namespace {

const char* const kSwitches = "/SP- /VERYSILENT /COPYFBCLIENT /NORESTART";
const char* const kPergunta = "Instalar o Firebird 3.0? O Firebird 2.5 instalado será removido.";

// The work folder of a run under the temporary folder, as its installer saw it.
bool NaPastaTemporaria(const std::string& pPasta) {
  // The prefix ends at the dash because the rest of the folder's name is not known beforehand;
  // rfind from position 0 matches at the start alone.
  const std::string temporaria = std::filesystem::temp_directory_path().string() + "/atualizador-";
  return pPasta.rfind(temporaria, 0) == 0;
}

// One installation to play through: which uninstallers lie on the disk, and the installer name
// that the choice of 32 or 64 bits must lead to. The name is both published and expected in the
// batch, so a wrong choice fails the download.
struct TCasoInstalacao {
  const char* nome;
  int escolha;  // 0 "32 bits", 1 "64 bits"
  bool desinstalador64;
  bool desinstalador32;
  const char* instalador;
};

class InstalacaoFirebird : public BancoTeste,
                           public ::testing::WithParamInterface<TCasoInstalacao> {};

// Fake programs stand in for uninstaller and installer. The installer script copies its batch and
// writes its folder while it runs, since both are gone afterwards; the expected batch is then
// rebuilt from that folder and compared byte for byte.
TEST_P(InstalacaoFirebird, UninstallsTheFirstFoundThenInstallsSilently) {
  const TCasoInstalacao& caso = GetParam();
  const std::string desinstalador64 =
      platform::ProgramFiles() + "/Firebird/Firebird_2_5/unins000.exe";
  const std::string desinstalador32 =
      platform::ProgramFilesX86() + "/Firebird/Firebird_2_5/unins000.exe";
  if (caso.desinstalador64) WriteExecutable(desinstalador64, Programa("desinstalador64"));
  if (caso.desinstalador32) WriteExecutable(desinstalador32, Programa("desinstalador32"));
  // The installer keeps the batch it runs from and tells where it ran.
  PublicarRelease(std::string("instalacao/firebird/") + caso.instalador,
                  Programa("instalador", "cp \"$(dirname \"$0\")/instalacao.bat\" '" +
                                             Pasta("lote") + "'\npwd > '" + Pasta("pasta") + "'"));
  Janela().rdgSistemaOperacional->SetItemIndex(caso.escolha);

  Janela().btnBaixarFB->click();
  AguardarOperacao(Janela());

  ASSERT_EQ(caixas.perguntas.size(), 1u);
  EXPECT_EQ(caixas.perguntas[0].texto, kPergunta);
  // pwd ends its output with a newline, which is cut before the slash is added:
  // "/tmp/atualizador-x\n" becomes "/tmp/atualizador-x/".
  const std::string trabalho =
      ReadFile(Pasta("pasta")).substr(0, ReadFile(Pasta("pasta")).size() - 1) + "/";
  EXPECT_TRUE(NaPastaTemporaria(trabalho)) << trabalho;
  std::string lote;
  QStringList chamadas;
  // At most one uninstall line is expected. With both uninstallers present the 64-bit one is used
  // and the other must not appear in batch or record; with neither, the batch holds the
  // installer's line alone.
  if (caso.desinstalador64 || caso.desinstalador32) {
    const std::string usado = caso.desinstalador64 ? desinstalador64 : desinstalador32;
    lote += "\"" + usado + "\" /VERYSILENT /SUPPRESSMSGBOXES /NORESTART\r\n";
    chamadas << (caso.desinstalador64 ? "desinstalador64" : "desinstalador32") +
                    QString("|/VERYSILENT|/SUPPRESSMSGBOXES|/NORESTART");
  }
  // The two spaces before the switches and the CRLF are part of the compared text. The record
  // below shows no trace of the spaces, because the shell splits the arguments before the script
  // sees them.
  lote += "\"" + trabalho + caso.instalador + "\"  " + kSwitches + "\r\n";
  chamadas << QString("instalador|/SP-|/VERYSILENT|/COPYFBCLIENT|/NORESTART");
  EXPECT_EQ(ReadFile(Pasta("lote")), lote);
  EXPECT_EQ(Chamadas(), chamadas);
  // Installer and batch go with their folder.
  EXPECT_FALSE(std::filesystem::exists(trabalho));
  ASSERT_EQ(caixas.caixas.size(), 1u);
  EXPECT_EQ(caixas.caixas[0].dono, TDonoMensagem::Tela);
  EXPECT_EQ(caixas.caixas[0].titulo, "Atualizador");
  EXPECT_EQ(caixas.caixas[0].texto, "Firebird 3.0 baixado e configurado com sucesso!");
  EXPECT_EQ(caixas.caixas[0].icone, TIconeMensagem::Nenhum);
  // The end of the line is compared because a line number stands before the dash, and it depends
  // on how many lines were logged earlier.
  EXPECT_TRUE(Log().last().endsWith(
      QString::fromStdString(" - Executando: " + trabalho + "instalacao.bat")))
      << Log().join('\n').toStdString();
}

// The last argument names the cases after their first field, so these names must be unique and
// hold just letters, digits and underscores, as GoogleTest demands.
INSTANTIATE_TEST_SUITE_P(Casos, InstalacaoFirebird,
                         ::testing::Values(TCasoInstalacao{"sem_desinstalador_64_bits", 1, false,
                                                           false, "firebird-3.0.64.exe"},
                                           TCasoInstalacao{"os_dois_desinstaladores_so_o_primeiro",
                                                           1, true, true, "firebird-3.0.64.exe"},
                                           TCasoInstalacao{"so_o_segundo_32_bits", 0, false, true,
                                                           "firebird-3.0.32.exe"}),
                         [](const auto& info) { return std::string(info.param.nome); });

// The script records its call and exits with 2. The installer is the batch's last command, so its
// status becomes the batch's, and the box must report that same 2.
TEST_F(BancoTeste, AFailingInstallerEndsInTheFailureBoxNotTheSuccessBox) {
  PublicarRelease("instalacao/firebird/firebird-3.0.64.exe", Programa("instalador", "exit 2"));
  Janela().rdgSistemaOperacional->SetItemIndex(1);

  Janela().btnBaixarFB->click();
  AguardarOperacao(Janela());

  ASSERT_EQ(caixas.caixas.size(), 1u);
  EXPECT_EQ(caixas.caixas[0].icone, TIconeMensagem::Erro);
  const std::string& texto = caixas.caixas[0].texto;
  // Beginning and end of the message are checked apart, as the path of the work folder between
  // them changes from run to run.
  EXPECT_TRUE(ComecaCom(texto, "Falha na instalação do Firebird 3.0: o arquivo ")) << texto;
  EXPECT_NE(texto.find("/instalacao.bat terminou com o código 2."), std::string::npos) << texto;
  EXPECT_TRUE(Janela().btnBaixarFB->isEnabled());
}

// "Nao": nothing is downloaded, written or run.
TEST_F(BancoTeste, AnsweringNoInstallsNothing) {
  // Uninstaller and installer are both in place, so an empty record proves that the answer stopped
  // them and not a missing file.
  WriteExecutable(platform::ProgramFiles() + "/Firebird/Firebird_2_5/unins000.exe",
                  Programa("desinstalador64"));
  PublicarRelease("instalacao/firebird/firebird-3.0.64.exe", Programa("instalador"));
  Janela().rdgSistemaOperacional->SetItemIndex(1);
  caixas.resposta = false;

  Janela().btnBaixarFB->click();
  AguardarOperacao(Janela());

  ASSERT_EQ(caixas.perguntas.size(), 1u);
  EXPECT_EQ(caixas.perguntas[0].texto, kPergunta);
  EXPECT_TRUE(caixas.caixas.empty());
  EXPECT_TRUE(Chamadas().isEmpty());
  EXPECT_TRUE(Log().join('\n').isEmpty()) << Log().join('\n').toStdString();
  EXPECT_TRUE(Janela().btnBaixarFB->isEnabled());
}

// Without the rights, one prompt covers uninstall and install; refused, nothing runs.
TEST_F(BancoTeste, ARefusedAdministratorPromptRunsNothingAndSaysSo) {
  WriteExecutable(platform::ProgramFiles() + "/Firebird/Firebird_2_5/unins000.exe",
                  Programa("desinstalador64"));
  PublicarRelease("instalacao/firebird/firebird-3.0.64.exe", Programa("instalador"));
  Janela().rdgSistemaOperacional->SetItemIndex(1);
  // The first flag says whether the program already has the rights, the second whether the prompt
  // is accepted.
  platform::SetElevationForTests(platform::ElevationForTests{false, false});

  Janela().btnBaixarFB->click();
  AguardarOperacao(Janela());

  // The setting lives outside the fixture, so it is taken back before the assertions: a failing
  // ASSERT leaves the test at once and would pass the refusal on to later tests.
  platform::SetElevationForTests(std::nullopt);

  ASSERT_EQ(caixas.caixas.size(), 1u);
  EXPECT_EQ(caixas.caixas[0].icone, TIconeMensagem::Erro);
  EXPECT_EQ(caixas.caixas[0].texto,
            "Instalação do Firebird cancelada: é preciso permissão de administrador.");
  EXPECT_TRUE(Chamadas().isEmpty());
}

// Without the rights, the prompt comes before the download: refused, nothing is fetched;
// accepted, the updater itself waits elevated for the installer and runs the batch.
TEST_F(BancoTeste, WithoutTheRightsThePromptComesBeforeTheDownload) {
  WriteExecutable(platform::ProgramFiles() + "/Firebird/Firebird_2_5/unins000.exe",
                  Programa("desinstalador64"));
  PublicarRelease("instalacao/firebird/firebird-3.0.64.exe", Programa("instalador"));
  ambiente.caminhoExecutavel = ATUALIZADOR_EXE;
  // A window receives ambiente when it is created, so the updater's path has to be set before the
  // next Janela() call builds one.
  NovaJanela();
  Janela().rdgSistemaOperacional->SetItemIndex(1);

  platform::SetElevationForTests(platform::ElevationForTests{false, false});
  Janela().btnBaixarFB->click();
  AguardarOperacao(Janela());
  ASSERT_EQ(caixas.caixas.size(), 1u);
  EXPECT_EQ(caixas.caixas[0].texto,
            "Instalação do Firebird cancelada: é preciso permissão de administrador.");
  EXPECT_FALSE(Log().join('\n').contains("veio completo")) << Log().join('\n').toStdString();
  EXPECT_TRUE(Chamadas().isEmpty());

  // Emptying the boxes lets the count below cover the second click alone. The record of calls
  // needs no such reset, having just been found empty.
  caixas.caixas.clear();
  platform::SetElevationForTests(platform::ElevationForTests{false, true});
  Janela().btnBaixarFB->click();
  AguardarOperacao(Janela());
  platform::SetElevationForTests(std::nullopt);
  ASSERT_EQ(caixas.caixas.size(), 1u) << caixas.caixas[0].texto;
  EXPECT_EQ(caixas.caixas[0].texto, "Firebird 3.0 baixado e configurado com sucesso!");
  EXPECT_EQ(Chamadas(), (QStringList{"desinstalador64|/VERYSILENT|/SUPPRESSMSGBOXES|/NORESTART",
                                     "instalador|/SP-|/VERYSILENT|/COPYFBCLIENT|/NORESTART"}));
  // The download came after the prompt: its line follows the batch's.
  const QString log = Log().join('\n');
  // indexOf gives -1 for a text that is absent, so a log without the download's line fails here
  // too.
  EXPECT_LT(log.indexOf("Executando: "), log.indexOf("veio completo")) << log.toStdString();
}

// No installer is published, which is what makes the download fail. The uninstaller is there to
// show that the old Firebird is not removed when its successor cannot be fetched.
TEST_F(BancoTeste, AFailedDownloadEndsBeforeTheBatchRunsAndLeavesNothing) {
  std::filesystem::create_directories(platform::ProgramFiles() + "/Firebird/Firebird_2_5");
  WriteExecutable(platform::ProgramFiles() + "/Firebird/Firebird_2_5/unins000.exe",
                  Programa("desinstalador64"));
  Janela().rdgSistemaOperacional->SetItemIndex(1);

  Janela().btnBaixarFB->click();
  AguardarOperacao(Janela());

  ASSERT_EQ(caixas.caixas.size(), 1u);
  EXPECT_EQ(caixas.caixas[0].icone, TIconeMensagem::Erro);
  const std::string& texto = caixas.caixas[0].texto;
  ASSERT_TRUE(ComecaCom(texto, "Erro ao baixar \"")) << texto;
  // The opening text up to and including the quote is 16 characters long, so the path starts at
  // 16. For a path of 10 characters the closing quote stands at 26, and 26 - 16 gives its length.
  const std::string instalador = texto.substr(16, texto.find('"', 16) - 16);
  EXPECT_TRUE(NaPastaTemporaria(instalador)) << instalador;
  EXPECT_TRUE(instalador.ends_with("/firebird-3.0.64.exe")) << instalador;
  // The batch went with its work folder.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(instalador).parent_path()));
  EXPECT_TRUE(Chamadas().isEmpty());
}

// While the installer runs, the window answers its messages and refuses a second operation.
TEST_F(BancoTeste, TheWindowStaysLiveAndRefusesASecondOperationDuringTheWait) {
  const std::string liberar = Pasta("liberar");
  // The installer waits for the file that the timer below creates, so it can finish well only if
  // the window handles events meanwhile. After 1000 rounds of 0.02 s, about 20 seconds, it gives
  // up with 9 instead of hanging the test.
  PublicarRelease("instalacao/firebird/firebird-3.0.64.exe",
                  Programa("instalador", "i=0; while [ ! -f '" + liberar +
                                             "' ]; do i=$((i+1)); [ $i -lt 1000 ] || exit 9; "
                                             "sleep 0.02; done"));
  Janela().rdgSistemaOperacional->SetItemIndex(1);
  // Both start with the value opposite to the expected one, so the test also fails if the timer
  // never gets to look.
  bool emCurso = false;
  bool botoesHabilitados = true;
  QTimer relogio;
  relogio.setInterval(10);
  QObject::connect(&relogio, &QTimer::timeout, [&] {
    // Only once the installer runs, so the click lands inside the wait.
    if (!std::filesystem::exists(Registro())) return;
    emCurso = Janela().OperacaoEmCurso();
    botoesHabilitados = Janela().btnBaixarIBExpert->isEnabled() || Janela().Button2->isEnabled();
    // The click must come before the file that frees the installer, or the first operation could
    // be over already. The single box at the end shows that this click started nothing that
    // reported.
    Janela().btnBaixarIBExpert->click();
    WriteFile(liberar, "");
    // The record stays on disk, so without the stop later ticks would click again and could
    // overwrite emCurso after the operation has ended.
    relogio.stop();
  });
  relogio.start();

  Janela().btnBaixarFB->click();
  AguardarOperacao(Janela());

  EXPECT_TRUE(emCurso);
  EXPECT_FALSE(botoesHabilitados);
  ASSERT_EQ(caixas.caixas.size(), 1u);
  EXPECT_EQ(caixas.caixas[0].texto, "Firebird 3.0 baixado e configurado com sucesso!");
  EXPECT_TRUE(Janela().btnBaixarIBExpert->isEnabled());
}

TEST_F(BancoTeste, TheFolderButtonTakesTheFolderOfTheChosenName) {
  const std::string pasta = Pasta("escolhida");
  std::filesystem::create_directories(pasta);
  // Queued before the dialog opens, to run from the event loop once it is showing; the test could
  // not reach the dialog from the lines after the call.
  QTimer::singleShot(0, [&] {
    EXPECT_EQ(Janela().SaveDialog->selectedFiles().value(0).section('/', -1),
              "Caminho da Insatalacao");
    Janela().SaveDialog->selectFile(QString::fromStdString(pasta + "/qualquer nome"));
    // QFileDialog declares accept protected while QDialog has it public; the call is virtual, so
    // it still runs the file dialog's own version.
    static_cast<QDialog*>(Janela().SaveDialog)->accept();
  });
  Janela().edtCaminhoInstalacaoRightButtonClick();
  EXPECT_EQ(Janela().edtCaminhoInstalacao->text(), QString::fromStdString(pasta + "/"));

  // A cancelled dialog must leave the path chosen before, not clear it.
  QTimer::singleShot(0, [&] { Janela().SaveDialog->reject(); });
  Janela().edtCaminhoInstalacaoRightButtonClick();
  EXPECT_EQ(Janela().edtCaminhoInstalacao->text(), QString::fromStdString(pasta + "/"));
}

}  // namespace

// An installer changed on the web server after publishing never runs, whatever its size.
TEST_F(BancoTeste, AnInstallerThatDiffersFromThePublishedOneIsNeverRun) {
  const std::string publicado = Programa("instalador");
  // The first variant changes one letter, "instalador" to "Jnstalador", and keeps the size; the
  // second appends a line and is longer. A check of the size alone would let the first one
  // through.
  for (const std::string& adulterado :
       {std::string(publicado).replace(publicado.find("instalador"), 1, "J"),
        publicado + "echo intruso\n"}) {
    // Publishing again in every round puts the genuine file back on the web server and in the
    // bucket; the next line then changes the web server's copy alone, so the two disagree.
    PublicarRelease("instalacao/firebird/firebird-3.0.64.exe", publicado);
    AdulterarRelease("instalacao/firebird/firebird-3.0.64.exe", adulterado);
    const std::string pasta = Pasta("VEK/");
    // Window, boxes and record are shared by both rounds; without this the second round would
    // count the first one's box as well.
    caixas.caixas.clear();
    Janela().edtCaminhoInstalacao->setText(QString::fromStdString(pasta));
    Janela().rdgSistemaOperacional->SetItemIndex(1);

    Janela().btnBaixarFB->click();
    AguardarOperacao(Janela());

    ASSERT_EQ(caixas.caixas.size(), 1u);
    EXPECT_EQ(caixas.caixas[0].icone, TIconeMensagem::Erro);
    EXPECT_NE(caixas.caixas[0].texto.find(
                  "Arquivo instalacao/firebird/firebird-3.0.64.exe difere do publicado: "),
              std::string::npos)
        << caixas.caixas[0].texto;
    // The installation folder was set by hand above, so the place where a rejected download could
    // have been left is known.
    EXPECT_FALSE(std::filesystem::exists(pasta + "firebird-3.0.64.exe"));
    EXPECT_TRUE(Chamadas().isEmpty());
  }
}
