// The demo layout, updated once through the window and once through --executar: both give
// the same files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdlib>
#include <memory>

#include "JanelaMostrada.h"
#include "Nginx.h"
#include "Radosgw.h"
#include "RelatoresGravados.h"
#include "app/TfrmPrincipal.h"
#include "platform/Clock.h"

namespace {

// Joined to a yyyymmdd date, this makes the name under which the retired VEK.exe must be found: on
// 5 March 2025, 20250305_VEK.exe.
const QString kRetirado = "_VEK.exe";

// A file that cannot be opened reads as empty, so comparing it with a non-empty expected text
// fails without a separate existence check.
QByteArray ReadFile(const QString& caminho) {
  QFile arquivo(caminho);
  return arquivo.open(QIODevice::ReadOnly) ? arquivo.readAll() : QByteArray();
}

// A demo system folder of its own, over a bucket and a web folder of its own.
class TDemo {
 public:
  // Builds the layout by running the script with sh: the paths and URLs go as positional
  // arguments, so their order matters, while the bucket name goes in the environment. The test
  // name plus the process id keeps bucket and web folder apart between tests and between test
  // processes running at once.
  explicit TDemo(const QString& pNome) {
    const QString sufixo = pNome + "-" + QString::number(getpid());
    bucket = "demo-" + sufixo.toLower();
    const std::string web = "demo-" + sufixo.toStdString();
    const QString www = QString::fromStdString(nginx::WwwRoot() + "/" + web);
    QStringList argumentos = {QString::number(radosgw::Port()),
                              www,
                              QString::fromStdString(nginx::BaseUrl() + "/" + web),
                              QString::fromStdString(nginx::CaFile()),
                              pasta.path(),
                              ATUALIZADOR_EXE};
    QProcess layout;
    QProcessEnvironment ambiente = QProcessEnvironment::systemEnvironment();
    ambiente.insert("BUCKET", bucket);
    layout.setProcessEnvironment(ambiente);
    layout.start("sh", QStringList{DEMO_LAYOUT} + argumentos);
    layout.waitForFinished(120000);
    // ADD_FAILURE records the failure and goes on, because the ASSERT macros return from the
    // function and cannot be used in a constructor.
    if (layout.exitCode() != 0) ADD_FAILURE() << layout.readAllStandardError().toStdString();
    // Changes this process's own environment, so both a window built here and any child started
    // later with systemEnvironment() look for user configuration inside the demo folder.
    qputenv("XDG_CONFIG_HOME", (pasta.path() + "/config").toUtf8());
  }

  QString Exe() const { return pasta.path() + "/VEK/exe"; }
  QString Desktop() const { return pasta.path() + "/Desktop"; }

  // Deleted with its contents when the object goes, so a TDemo must outlive the window or process
  // working in it.
  QTemporaryDir pasta;
  QString bucket;
};

// The files the OrvantaERP.exe option of 20.1 must leave in a demo folder.
void VerificarArquivosAtualizados(const TDemo& pDemo, const QByteArray& pNovo) {
  const QString hoje = QString::fromStdString(platform::clock::FormatLocal("%Y%m%d"));
  EXPECT_EQ(ReadFile(pDemo.Exe() + "/OrvantaERP.exe"), pNovo);
  // The program that was installed before must survive under the dated name with its old text,
  // which shows it was set aside and not overwritten.
  EXPECT_EQ(ReadFile(pDemo.Exe() + "/" + hoje + "_OrvantaERP.exe"),
            "#!/bin/sh\necho \"OrvantaERP instalado\"\n");
  EXPECT_EQ(ReadFile(pDemo.Exe() + "/util/OrvantaERP.exe"), pNovo);
  EXPECT_FALSE(QFile::exists(pDemo.Exe() + "/VEK.exe"));
  EXPECT_TRUE(QFile::exists(pDemo.Exe() + "/" + hoje + kRetirado));
  // Compared with VEK.ini itself, so the check does not depend on what the layout wrote there.
  EXPECT_EQ(ReadFile(pDemo.Exe() + "/OrvantaERP.ini"), ReadFile(pDemo.Exe() + "/VEK.ini"));
  EXPECT_FALSE(QFile::exists(pDemo.Desktop() + "/VEK.lnk"));
  EXPECT_TRUE(QFile::exists(pDemo.Desktop() + "/ORVANTA ERP.lnk"));
  // The schemas package comes with the new executable.
  EXPECT_TRUE(QFile::exists(pDemo.Exe() + "/script/schema_001.sql"));
}

TEST(Demo, OrvantaErpOf201ThroughTheWindow) {
  TDemo demo("janela");
  TConfiguracoes config = LerConfiguracoes((demo.Exe() + "/atualizador.ini").toStdString());
  TMensagensGravadas caixas;
  // Points the window at the demo folder; the test binary itself runs from elsewhere.
  TAmbiente ambiente;
  ambiente.caminhoExecutavel = (demo.Exe() + "/atualizador").toStdString();
  ambiente.pastaTrabalho = demo.Exe().toStdString();
  TfrmPrincipal janela(config, caixas, ambiente);
  MostrarEAguardarVersoes(janela);

  QStringList versoes;
  for (int i = 0; i < janela.cbbPasta->count(); ++i) versoes << janela.cbbPasta->itemText(i);
  EXPECT_EQ(versoes, QStringList({"PADRAO", "20.1", "20.2exe (Última Versão)"}));

  const int indice = janela.cbbPasta->findText("20.1");
  janela.cbbPasta->setCurrentIndex(indice);
  // Qt emits activated only for a user's choice, not for setCurrentIndex, so the test emits it by
  // hand to start the listing of options.
  emit janela.cbbPasta->activated(indice);
  AguardarOperacao(janela);
  QAction* escolhida = nullptr;
  QStringList legendas;
  for (QAction* item : janela.popListaS3->actions()) {
    // The item's data, when set, is taken before its text, since a menu text can carry mnemonic
    // marks.
    const QString legenda = item->data().isValid() ? item->data().toString() : item->text();
    legendas << (item->isSeparator() ? QString("-") : legenda);
    if (legenda == "OrvantaERP.exe") escolhida = item;
  }
  // 20.1/VEK.exe is stored in two versions: one item runs the latest.
  EXPECT_EQ(legendas, QStringList({"Leiame.TXT", "OrvantaERP.exe", "VEK.exe", "-",
                                   "Versão completa", "Atualizar Schemas", "Atualizar DLL",
                                   "Atualizar Relatorios", "Restaurar versão anterior"}));
  ASSERT_NE(escolhida, nullptr);
  escolhida->trigger();
  AguardarOperacao(janela);

  // Stops here unless there is exactly one box, which keeps the index below valid.
  ASSERT_EQ(caixas.caixas.size(), 1u);
  EXPECT_EQ(caixas.caixas[0].titulo, "Mensagem do Atualizador");
  EXPECT_EQ(caixas.caixas[0].texto, "Arquivos atualizados com sucesso!");
  VerificarArquivosAtualizados(demo, "#!/bin/sh\necho \"OrvantaERP 20.1\"\n");
}

TEST(Demo, TheHeadlessRunGivesTheSameFiles) {
  TDemo demo("linha");
  QProcess atualizador;
  atualizador.setWorkingDirectory(demo.Exe());
  QProcessEnvironment ambiente = QProcessEnvironment::systemEnvironment();
  ambiente.insert("QT_QPA_PLATFORM", "nenhuma");  // no window, so no Qt platform either
  atualizador.setProcessEnvironment(ambiente);
  atualizador.start(demo.Exe() + "/atualizador", {"--executar", "20.1", "OrvantaERP.exe"});
  ASSERT_TRUE(atualizador.waitForFinished(120000));
  EXPECT_EQ(atualizador.exitCode(), 0) << atualizador.readAllStandardError().toStdString();
  // The message on the status check is evaluated only when that check fails, so on success the
  // error output is still unread here.
  EXPECT_TRUE(atualizador.readAllStandardError().contains("Arquivos atualizados com sucesso!"));
  VerificarArquivosAtualizados(demo, "#!/bin/sh\necho \"OrvantaERP 20.1\"\n");
}

// Started from another working folder, the run is told where the installation is: the
// configuration and the shortcut move as from the program's own folder.
TEST(Demo, TheInstallationFolderIsGivenOnTheCommandLine) {
  TDemo demo("instalacao");
  QTemporaryDir outraPasta;
  QProcess atualizador;
  atualizador.setWorkingDirectory(outraPasta.path());
  QProcessEnvironment ambiente = QProcessEnvironment::systemEnvironment();
  ambiente.insert("QT_QPA_PLATFORM", "nenhuma");
  atualizador.setProcessEnvironment(ambiente);
  atualizador.start(demo.Exe() + "/atualizador",
                    {"--instalacao", demo.Exe(), "--executar", "20.1", "OrvantaERP.exe"});
  ASSERT_TRUE(atualizador.waitForFinished(120000));
  EXPECT_EQ(atualizador.exitCode(), 0) << atualizador.readAllStandardError().toStdString();
  const QStringList log = QString::fromUtf8(atualizador.readAllStandardOutput()).split('\n');
  ASSERT_GE(log.size(), 3);
  // The third log line, index 2, names the given folder with a slash added at its end.
  EXPECT_EQ(log[2], "3 - PASTA DE INSTALAÇÃO: " + demo.Exe() + "/");
  VerificarArquivosAtualizados(demo, "#!/bin/sh\necho \"OrvantaERP 20.1\"\n");
  // The working folder must stay untouched, proving that no file was written relative to it.
  EXPECT_TRUE(QDir(outraPasta.path()).isEmpty());
}

}  // namespace
