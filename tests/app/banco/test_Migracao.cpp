// Database migration: unpack the package, back up with its gbak, restore with the 3.0 gbak.
#include <stdlib.h>
#include <time.h>

#include <QTimer>
#include <chrono>

#include "BancoTeste.h"
#include "platform/Clock.h"
#include "release/VerificadorRelease.h"

namespace {

// Runs the database migration through the window's Button2Click and checks the programs called,
// the boxes shown and the files left on disk. The archiver and both kinds of gbak are shell
// scripts that record their arguments and the ISC_PASSWORD they see. The gbak scripts also put a
// prefix before the text they copy, so the final content of the database tells which steps ran and
// in what order. A test publishes a package, picks the system, starts the run and waits with
// AguardarOperacao before reading results.
class Migracao : public BancoTeste {
 protected:
  void SetUp() override {
    BancoTeste::SetUp();
    // Local times, such as the stamp in a moved backup's name, then do not depend on the machine;
    // tzset makes the C library take the new TZ.
    setenv("TZ", "UTC", 1);
    tzset();
    // Standing still at the start: the store refuses requests signed far from its own time.
    platform::clock::SetForTests(platform::clock::Now());
    std::filesystem::create_directories(pastaBanco);
    WriteFile(banco, "banco 2.5");
    // The archiver tells whether it was given the password.
    PublicarSite("release/instalacao/7za.exe",
                 Programa("7za", "echo \"ISC_PASSWORD=${ISC_PASSWORD-}\" >> '" + Registro() +
                                     "'\nexec 7za \"$@\" >/dev/null"));
    WriteExecutable(Gbak30(true), Gbak30Programa());
    WriteExecutable(Gbak30(false), Gbak30Programa());
    Janela().edtCaminhoBD->setText(QString::fromStdString(banco));
  }
  void TearDown() override {
    // Gives the clock back its own time, so the instant fixed in SetUp does not reach later tests.
    platform::clock::SetForTests(std::nullopt);
    BancoTeste::TearDown();
  }

  std::string Gbak30(bool p64Bits) const {
    return (p64Bits ? platform::ProgramFiles() : platform::ProgramFilesX86()) +
           "/Firebird/Firebird_3_0/gbak.exe";
  }
  // Arguments: -r o -USER SYSDBA backup database.
  std::string Gbak30Programa() const {
    // Counting from "-r" as $1, the backup is $5 and the database $6: the restore overwrites the
    // database with "restaurado de " and the content of the backup.
    return Programa("gbak30", "echo \"ISC_PASSWORD=$ISC_PASSWORD\" >> '" + Registro() +
                                  "'\n{ printf 'restaurado de '; cat \"$5\"; } > \"$6\"");
  }
  // Arguments: -USER SYSDBA database backup. Keeps a copy of the batch file as it runs, and
  // the work folder it runs in.
  void PublicarPacote(const std::string& pNome, int pStatus = 0) {
    // The script lies in migra_fb inside the work folder, so "../instalacao.bat" is the batch
    // running it. The copy and the folder name are saved before the status is tested, so they
    // exist after a failure too. With pStatus 1 it exits there and writes no backup; with 0 it
    // writes "backup de " and the content of $3 to $4.
    const std::string gbak = Programa(
        "gbak25", "echo \"ISC_PASSWORD=$ISC_PASSWORD\" >> '" + Registro() +
                      "'\ncp \"$(dirname \"$0\")/../instalacao.bat\" '" +
                      Pasta("lote durante a execucao") + "'\npwd > '" + Pasta("pasta") + "'\n[ " +
                      std::to_string(pStatus) + " = 0 ] || exit " + std::to_string(pStatus) +
                      "\n{ printf 'backup de '; cat \"$3\"; } > \"$4\"");
    // The batch starts the unpacked gbak.exe directly, so the archive must carry the executable
    // mode 0755.
    PublicarSite(
        "release/instalacao/firebird/" + pNome,
        ZipEmBytes({{"gbak.exe", gbak, false, false, 0755}, {"fbclient.dll", "biblioteca"}}));
  }

  // Declared before the two paths below because members are initialised in order and both are
  // built from it. The "$HOME" in the name shows whether the batch keeps the shell from expanding
  // it.
  const std::string pastaBanco = Pasta("DADOS $HOME/");
  const std::string banco = pastaBanco + "BANCO.FDB";
  const std::string backup = pastaBanco + "BANCO_FB2_5.FBK";

  // The work folder the backup ran in, with its trailing separator.
  std::string Trabalho() const {
    // pwd ends its output with a newline, which is replaced by the separator: "/tmp/x\n" becomes
    // "/tmp/x/". This holds once the package's gbak has run, as that script writes the file.
    const std::string pasta = ReadFile(Pasta("pasta"));
    return pasta.substr(0, pasta.size() - 1) + "/";
  }
};

TEST_F(Migracao, RunsTheThreeLinesInOrderAndLeavesNoPasswordBehind) {
  PublicarPacote("migra_fb_64.zip");
  Janela().rdgSistemaOperacional->SetItemIndex(1);

  Janela().Tratar([&] { Janela().Button2Click(); });
  AguardarOperacao(Janela());

  ASSERT_EQ(caixas.caixas.size(), 1u) << caixas.caixas[0].texto;
  EXPECT_EQ(caixas.caixas[0].titulo, "Atualizador");
  EXPECT_EQ(caixas.caixas[0].texto, "FIREBIRD Migrado com sucesso!");
  EXPECT_TRUE(caixas.perguntas.empty());  // nothing is installed
  const std::string trabalho = Trabalho();
  EXPECT_TRUE(ComecaCom(trabalho, std::filesystem::temp_directory_path().string() + "/"))
      << trabalho;
  // The downloaded archiver never gets the password; only the backup tool does.
  EXPECT_EQ(Chamadas(),
            (QStringList{QString::fromStdString("7za|x|" + trabalho + "migra_fb.zip|-o" + trabalho +
                                                "migra_fb|-y"),
                         "ISC_PASSWORD=",
                         QString::fromStdString("gbak25|-USER|SYSDBA|" + banco + "|" + backup),
                         "ISC_PASSWORD=masterkey",
                         QString::fromStdString("gbak30|-r|o|-USER|SYSDBA|" + backup + "|" + banco),
                         "ISC_PASSWORD=masterkey"}));
  // Inside double quotes /bin/sh would expand "$HOME": the batch holds it escaped.
  const std::string pastaNoLote = Pasta("DADOS \\$HOME/");
  // The copy is read because the batch itself is deleted with its work folder. It holds the backup
  // and the restore but no archiver line, since unpacking runs as a batch of its own.
  EXPECT_EQ(ReadFile(Pasta("lote durante a execucao")),
            "\"" + trabalho + "migra_fb/gbak.exe\" -USER SYSDBA \"" + pastaNoLote +
                "BANCO.FDB\" \"" + pastaNoLote + "BANCO_FB2_5.FBK\"\r\n\"" + Gbak30(true) +
                "\" -r o -USER SYSDBA \"" + pastaNoLote + "BANCO_FB2_5.FBK\" \"" + pastaNoLote +
                "BANCO.FDB\"\r\n");
  EXPECT_EQ(ReadFile(backup), "backup de banco 2.5");
  // The content went from "banco 2.5" to "backup de banco 2.5" in the backup and came back with
  // "restaurado de " in front, so the restore used the backup of this very run.
  EXPECT_EQ(ReadFile(banco), "restaurado de backup de banco 2.5");
  // What the run downloaded and wrote goes with its work folder; the database folder holds
  // the database and its backup alone.
  EXPECT_FALSE(std::filesystem::exists(trabalho));
  EXPECT_EQ(ArquivosEm(pastaBanco).size(), 2u);
  for (const std::string& arquivo : ArquivosEm(pastaBanco)) {
    EXPECT_EQ(ReadFile(arquivo).find("masterkey"), std::string::npos) << arquivo;
  }
  const QStringList log = Log();
  // Asserted, not just expected, because the lines below index up to log[6].
  ASSERT_EQ(log.size(), 7) << log.join('\n').toStdString();
  EXPECT_EQ(log[0], QString("1 - ") + release::kLogSemAssinatura);
  EXPECT_TRUE(log[1].contains("BAIXANDO ARQUIVO: ") &&
              log[1].contains("/release/instalacao/7za.exe"));
  // The double slash is part of the address as logged, and the local name drops the "_64".
  EXPECT_TRUE(log[3].contains("/release/instalacao//firebird/migra_fb_64.zip PARA " +
                              QString::fromStdString(trabalho) + "migra_fb.zip"));
  EXPECT_EQ(log[5], QString::fromStdString("6 - Executando: " + trabalho + "instalacao.bat"));
  // The same path is logged twice: first for the batch that unpacks, then for the one that backs
  // up and restores.
  EXPECT_EQ(log[6], QString::fromStdString("7 - Executando: " + trabalho + "instalacao.bat"));
}

// The password as Notepad saves it ("ANSI", spaces around "=" and at the end) reaches the
// backup tool exactly.
TEST_F(Migracao, APasswordSavedAsAnsiReachesTheBackupToolExactly) {
  PublicarPacote("migra_fb_64.zip");
  // The bytes E7, C7 and E3 are "ç", "Ç" and "ã" in the ANSI code page. The literal is split after
  // \xE7 because the "a" that follows is a hexadecimal digit and would be read as part of the
  // escape. The ";", "#" and quotes belong to the password; the blanks around it do not.
  WriteFile(Pasta("ansi.ini"),
            "[firebird]\r\nsysdba_password = Seguran\xE7"
            "a\xC7\xE3o;#\"x\" \t\r\n");
  config.senhaSysdba = LerConfiguracoes(Pasta("ansi.ini")).senhaSysdba;
  NovaJanela();
  // The new window replaces the one SetUp filled, so the database path is entered again.
  Janela().edtCaminhoBD->setText(QString::fromStdString(banco));
  Janela().rdgSistemaOperacional->SetItemIndex(1);

  Janela().Tratar([&] { Janela().Button2Click(); });
  AguardarOperacao(Janela());

  ASSERT_EQ(caixas.caixas.size(), 1u) << caixas.caixas[0].texto;
  EXPECT_EQ(caixas.caixas[0].texto, "FIREBIRD Migrado com sucesso!");
  const QString senha = QString::fromUtf8(
      "ISC_PASSWORD=Seguran\xC3\xA7"
      "a\xC3\x87\xC3\xA3o;#\"x\"");
  // Whole entries are compared, so the two matches are the backup and the restore; the archiver's
  // empty entry does not count.
  EXPECT_EQ(Chamadas().count(senha), 2) << Chamadas().join('\n').toStdString();
}

// A run that failed leaves nothing that stops the next one: the archiver is never left
// asking whether to replace a file of the former run.
TEST_F(Migracao, AFailedRunCanBeRunAgain) {
  // Status 1 makes the package's gbak fail after the archive was downloaded and unpacked, the
  // point where most leftovers could remain.
  PublicarPacote("migra_fb_64.zip", 1);
  Janela().rdgSistemaOperacional->SetItemIndex(1);
  Janela().Tratar([&] { Janela().Button2Click(); });
  AguardarOperacao(Janela());
  ASSERT_EQ(caixas.caixas.size(), 1u);
  EXPECT_EQ(caixas.caixas[0].icone, TIconeMensagem::Erro);
  for (const char* baixado : {"7za.exe", "migra_fb.zip", "migra_fb"}) {
    EXPECT_FALSE(std::filesystem::exists(pastaBanco + baixado)) << baixado;
  }
  // A folder left by an older version of the updater, with a file the package also holds.
  WriteFile(pastaBanco + "migra_fb/gbak.exe", "antigo");

  // Replaces the failing package under the same name, now with status 0.
  PublicarPacote("migra_fb_64.zip");
  Janela().Tratar([&] { Janela().Button2Click(); });
  AguardarOperacao(Janela());
  ASSERT_EQ(caixas.caixas.size(), 2u);
  EXPECT_EQ(caixas.caixas[1].texto, "FIREBIRD Migrado com sucesso!");
  EXPECT_EQ(ReadFile(banco), "restaurado de backup de banco 2.5");
}

// With the maker's key set, a download-site file must be the one the signed manifest lists.
TEST_F(Migracao, WithTheMakersKeyAPackageThatDiffersFromTheManifestIsNeverRun) {
  PublicarPacote("migra_fb_64.zip");
  AssinarRelease();
  const std::string pacote = "release/instalacao/firebird/migra_fb_64.zip";
  const std::string assinado = ReadFile(nginx::WwwRoot() + "/" + Prefixo() + "/site/" + pacote);
  std::string umByte = assinado;
  // Flipping one bit in the middle keeps the size and changes the SHA-256, so a comparison of
  // sizes would not notice it.
  umByte[umByte.size() / 2] ^= 1;
  // The altered package goes first: its checks need an untouched database and an empty call
  // record, which a successful run would spoil.
  for (const std::string& servido : {umByte, assinado}) {
    PublicarSite(pacote, servido);
    caixas.caixas.clear();
    Janela().edtCaminhoBD->setText(QString::fromStdString(banco));
    Janela().rdgSistemaOperacional->SetItemIndex(1);
    Janela().Tratar([&] { Janela().Button2Click(); });
    AguardarOperacao(Janela());
    ASSERT_EQ(caixas.caixas.size(), 1u);
    if (servido == assinado) {
      EXPECT_EQ(caixas.caixas[0].texto, "FIREBIRD Migrado com sucesso!");
      EXPECT_EQ(ReadFile(banco), "restaurado de backup de banco 2.5");
      continue;
    }
    EXPECT_EQ(caixas.caixas[0].icone, TIconeMensagem::Erro);
    EXPECT_NE(caixas.caixas[0].texto.find("migra_fb_64.zip difere do publicado: SHA-256 "),
              std::string::npos)
        << caixas.caixas[0].texto;
    EXPECT_TRUE(Chamadas().isEmpty());
    EXPECT_EQ(ReadFile(banco), "banco 2.5");
    EXPECT_EQ(ArquivosEm(pastaBanco), std::vector<std::string>{banco});
  }
}

TEST_F(Migracao, ThirtyTwoBitsFetchesItsPackageAndUsesTheX86Gbak) {
  // The 64-bit package is not published here, so asking for the wrong one would end in a download
  // error.
  PublicarPacote("migra_fb_32.zip");
  Janela().rdgSistemaOperacional->SetItemIndex(0);

  Janela().Tratar([&] { Janela().Button2Click(); });
  AguardarOperacao(Janela());

  ASSERT_EQ(caixas.caixas.size(), 1u);
  EXPECT_EQ(caixas.caixas[0].texto, "FIREBIRD Migrado com sucesso!");
  EXPECT_TRUE(Chamadas().contains(
      QString::fromStdString("gbak30|-r|o|-USER|SYSDBA|" + backup + "|" + banco)));
  EXPECT_NE(Gbak30(false).find("/Program Files (x86)/"), std::string::npos);
  EXPECT_TRUE(Chamadas().contains(QString::fromStdString(
      "gbak25|-USER|SYSDBA|" + banco + "|" + backup)));  // the 32-bit package's own gbak
  EXPECT_EQ(ReadFile(banco), "restaurado de backup de banco 2.5");
}

TEST_F(Migracao, AFailingBackupStopsBeforeTheRestoreAndIsReported) {
  PublicarPacote("migra_fb_64.zip", 1);
  Janela().rdgSistemaOperacional->SetItemIndex(1);

  Janela().Tratar([&] { Janela().Button2Click(); });
  AguardarOperacao(Janela());

  ASSERT_EQ(caixas.caixas.size(), 1u);
  EXPECT_EQ(caixas.caixas[0].icone, TIconeMensagem::Erro);
  EXPECT_EQ(caixas.caixas[0].texto,
            std::string("Falha na migração do banco de dados: o arquivo " + Trabalho() +
                        "instalacao.bat terminou com o código 1."));
  EXPECT_FALSE(std::filesystem::exists(Trabalho()));
  // Backup and restore share a batch, so this shows that the batch stops at the first failing
  // line.
  for (const QString& chamada : Chamadas()) EXPECT_FALSE(chamada.startsWith("gbak30"));
  EXPECT_EQ(ReadFile(banco), "banco 2.5");
  EXPECT_FALSE(std::filesystem::exists(pastaBanco + "instalacao.bat"));
}

TEST_F(Migracao, AnOldBackupIsMovedAsideAndNeverRestored) {
  WriteFile(backup, "backup antigo");
  // The failing gbak writes no new backup, so a file found under that name afterwards could only
  // be the old one, ready to be restored by mistake.
  PublicarPacote("migra_fb_64.zip", 1);
  Janela().rdgSistemaOperacional->SetItemIndex(1);

  Janela().Tratar([&] { Janela().Button2Click(); });
  AguardarOperacao(Janela());

  // The clock stands still since SetUp, so the minute in the expected name is the one the run
  // used.
  EXPECT_EQ(ReadFile(pastaBanco + platform::clock::FormatLocal("%Y%m%d%H%M") + "_BANCO_FB2_5.FBK"),
            "backup antigo");
  EXPECT_FALSE(std::filesystem::exists(backup));
  EXPECT_EQ(ReadFile(banco), "banco 2.5");
  ASSERT_EQ(caixas.caixas.size(), 1u);
  EXPECT_EQ(caixas.caixas[0].icone, TIconeMensagem::Erro);
}

TEST_F(Migracao, AFailedPackageDownloadStopsBeforeTheBatch) {
  Janela().rdgSistemaOperacional->SetItemIndex(1);

  Janela().Tratar([&] { Janela().Button2Click(); });
  AguardarOperacao(Janela());

  ASSERT_EQ(caixas.caixas.size(), 1u);
  EXPECT_EQ(caixas.caixas[0].icone, TIconeMensagem::Erro);
  EXPECT_TRUE(Chamadas().isEmpty());
  EXPECT_EQ(ReadFile(banco), "banco 2.5");
  EXPECT_FALSE(std::filesystem::exists(pastaBanco + "instalacao.bat"));
}

TEST_F(Migracao, WithoutAPasswordNothingIsWrittenOrRun) {
  config.senhaSysdba.clear();
  NovaJanela();
  Janela().edtCaminhoBD->setText(QString::fromStdString(banco));
  // Package, installer and installation folder are all given, so the missing password is the one
  // thing that can stop the run.
  PublicarPacote("migra_fb_64.zip");
  PublicarRelease("instalacao/firebird/firebird-3.0.64.exe", Programa("instalador"));
  const std::string pastaInstalacao = Pasta("VEK/");
  Janela().edtCaminhoInstalacao->setText(QString::fromStdString(pastaInstalacao));
  Janela().chkInstalarFB->setChecked(true);

  Janela().Tratar([&] { Janela().Button2Click(); });
  AguardarOperacao(Janela());

  ASSERT_EQ(caixas.caixas.size(), 1u);
  EXPECT_EQ(caixas.caixas[0].icone, TIconeMensagem::Erro);
  EXPECT_TRUE(ComecaCom(caixas.caixas[0].texto, "Senha do SYSDBA não configurada"));
  EXPECT_EQ(ArquivosEm(pastaBanco), std::vector<std::string>{banco});
  EXPECT_FALSE(std::filesystem::exists(pastaInstalacao));
  EXPECT_TRUE(Chamadas().isEmpty());
}

TEST_F(Migracao, InstallsFirstWhenAskedAndKeepsOnlyTheInstallationBatch) {
  PublicarPacote("migra_fb_64.zip");
  PublicarRelease("instalacao/firebird/firebird-3.0.64.exe", Programa("instalador"));
  const std::string pastaInstalacao = Pasta("VEK/");
  Janela().edtCaminhoInstalacao->setText(QString::fromStdString(pastaInstalacao));
  Janela().rdgSistemaOperacional->SetItemIndex(1);
  Janela().chkInstalarFB->setChecked(true);

  Janela().Tratar([&] { Janela().Button2Click(); });
  AguardarOperacao(Janela());

  ASSERT_EQ(caixas.caixas.size(), 1u);
  EXPECT_EQ(caixas.caixas[0].texto, "FIREBIRD Migrado com sucesso!");
  ASSERT_EQ(caixas.perguntas.size(), 1u);
  EXPECT_EQ(caixas.perguntas[0].texto,
            "Instalar o Firebird 3.0? O Firebird 2.5 instalado será removido.");
  // value(0) yields an empty string when nothing was called, so the check fails without an index
  // out of range.
  EXPECT_TRUE(Chamadas().value(0).startsWith("instalador|"));
  // Each batch ran from a work folder of its own, gone now.
  EXPECT_FALSE(std::filesystem::exists(pastaInstalacao));
  EXPECT_FALSE(std::filesystem::exists(pastaBanco + "instalacao.bat"));
  EXPECT_FALSE(std::filesystem::exists(Trabalho()));
}

TEST_F(Migracao, APathThatWouldChangeTheCommandIsRefusedBeforeAnythingIsWritten) {
  PublicarPacote("migra_fb_64.zip");
  // The quote would close the quoted path in the batch, and "& x" would then stand as a command of
  // its own.
  const std::string pastaEstranha = Pasta("DADOS\" & x \"/");
  std::filesystem::create_directories(pastaEstranha);
  Janela().edtCaminhoBD->setText(QString::fromStdString(pastaEstranha + "BANCO.FDB"));

  Janela().Tratar([&] { Janela().Button2Click(); });
  AguardarOperacao(Janela());

  ASSERT_EQ(caixas.caixas.size(), 1u);
  EXPECT_TRUE(ComecaCom(caixas.caixas[0].texto, "Caminho inválido para o arquivo de lote"));
  EXPECT_TRUE(std::filesystem::is_empty(pastaEstranha));
}

TEST_F(Migracao, TheFolderButtonTakesTheChosenDatabase) {
  Janela().edtCaminhoBD->setText("inalterado");
  // Queued before the click because the dialog blocks until it is closed; the timer fires inside
  // the dialog's own event loop.
  QTimer::singleShot(0, [&] {
    EXPECT_EQ(Janela().OpenDialog->nameFilters(), QStringList{"BANCO (*.fdb)"});
    Janela().OpenDialog->selectFile(QString::fromStdString(banco));
    // QFileDialog makes accept() protected, while it is public in QDialog, hence the cast.
    static_cast<QDialog*>(Janela().OpenDialog)->accept();
  });
  Janela().edtCaminhoBDRightButtonClick();
  EXPECT_EQ(Janela().edtCaminhoBD->text(), QString::fromStdString(banco));

  // Cancelling must leave the path chosen before in the box.
  QTimer::singleShot(0, [&] { Janela().OpenDialog->reject(); });
  Janela().edtCaminhoBDRightButtonClick();
  EXPECT_EQ(Janela().edtCaminhoBD->text(), QString::fromStdString(banco));
}

}  // namespace
