// The unseen listing modes show what the window shows, over the same bucket.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "ArquivoIni.h"
#include "CatalogoDeTeste.h"

namespace {

struct TSaida {
  int status = -1;
  QStringList log;     // numbered entries
  QStringList linhas;  // everything else on standard output
  QString erro;
};

// Runs a copy of the program placed in <tmp>/VEK/exe/, so whatever it writes stays in the
// temporary folder; the secret travels in its variable, not in the file.
TSaida Executar(const TConfiguracoes& pConfig, const QStringList& pArgumentos) {
  QTemporaryDir pasta;
  const QString copia = pasta.filePath("VEK/exe/atualizador");
  EXPECT_TRUE(QDir().mkpath(pasta.filePath("VEK/exe")));
  EXPECT_TRUE(QFile::copy(ATUALIZADOR_EXE, copia));
  QProcess programa;
  QProcessEnvironment ambiente = QProcessEnvironment::systemEnvironment();
  ambiente.insert("AWS_SECRET_ACCESS_KEY",
                  QString::fromStdString(pConfig.armazenamento.secretAccessKey));
  ambiente.insert("XDG_RUNTIME_DIR", pasta.path());
  // The modes need no window: a Qt platform that does not exist must not matter.
  ambiente.insert("QT_QPA_PLATFORM", "nenhuma");
  programa.setProcessEnvironment(ambiente);
  programa.setWorkingDirectory(pasta.path());
  const std::string ini = GravarIni(pasta.filePath("teste.ini").toStdString(), pConfig);
  programa.start(copia, QStringList{"--config", QString::fromStdString(ini)} + pArgumentos);
  EXPECT_TRUE(programa.waitForFinished(120000));
  TSaida saida;
  saida.status = programa.exitCode();
  const QRegularExpression entradaDoLog("^\\d+ - ");
  for (const QString& linha : QString::fromUtf8(programa.readAllStandardOutput()).split('\n')) {
    (entradaDoLog.match(linha).hasMatch() ? saida.log : saida.linhas) << linha;
  }
  if (!saida.linhas.isEmpty() && saida.linhas.back().isEmpty()) saida.linhas.removeLast();
  saida.erro = QString::fromUtf8(programa.readAllStandardError());
  return saida;
}

}  // namespace

TEST(CatalogoSemJanela, ListaAsMesmasVersoesEOpcoesQueAJanela) {
  TBaldeDeTeste balde("sem-janela", {"20.1/VEK.exe", "PADRAO/", "PADRAO/VEK.exe", "PADRAO/a&b.exe",
                                     "20.5exe/x.exe", "trunk/t.txt"});
  TJanelaCatalogo t(balde.Configuracoes());
  t.Escolher(0);

  const TSaida versoes = Executar(balde.Configuracoes(), {"--listar-versoes"});
  EXPECT_EQ(versoes.status, 0) << versoes.erro.toStdString();
  EXPECT_EQ(versoes.linhas, t.Versoes());
  ASSERT_EQ(versoes.log.size(), 3);
  EXPECT_TRUE(versoes.log[0].startsWith("1 - SETADO A PASTA PADRAO DE SCRIPT: "));
  EXPECT_EQ(versoes.log[1], "2 - VERIFICADO O SISTEMA OPERACIONAL 64 / 32 BITS");
  EXPECT_TRUE(versoes.log[2].startsWith("3 - PASTA DE INSTALAÇÃO: "));

  const TSaida opcoes = Executar(balde.Configuracoes(), {"--listar-opcoes", "PADRAO"});
  EXPECT_EQ(opcoes.status, 0) << opcoes.erro.toStdString();
  QStringList esperadas = t.Opcoes();
  esperadas.replaceInStrings(QRegularExpression("^-$"), "");
  // The window's last item, the undo, is the mode --restaurar there, not an option.
  ASSERT_EQ(esperadas.takeLast(), "Restaurar versão anterior");
  EXPECT_EQ(opcoes.linhas, esperadas);
  EXPECT_TRUE(opcoes.erro.isEmpty()) << opcoes.erro.toStdString();
}

// A key stored in three versions is one option; control characters of a key are shown
// escaped, on the window and on the command line alike.
TEST(CatalogoSemJanela, UmaOpcaoPorChaveComCaracteresDeControleEscapados) {
  TBaldeDeTeste balde("sem-janela-escapes", {"PADRAO/VEK.exe", "PADRAO/VEK.exe", "PADRAO/VEK.exe",
                                             "PADRAO/cor\x1b[31mvermelha.exe"});
  TJanelaCatalogo t(balde.Configuracoes());
  t.Escolher(0);
  const QStringList esperadas{
      "VEK.exe",       "cor\\x1b[31mvermelha.exe", "-", "Versão completa", "Atualizar Schemas",
      "Atualizar DLL", "Atualizar Relatorios"};
  // The window's last item, the undo, is the mode --restaurar there, not an option.
  EXPECT_EQ(t.Opcoes(), esperadas + QStringList{"Restaurar versão anterior"});

  const TSaida opcoes = Executar(balde.Configuracoes(), {"--listar-opcoes", "PADRAO"});
  EXPECT_EQ(opcoes.status, 0) << opcoes.erro.toStdString();
  QStringList semSeparador = esperadas;
  semSeparador.replaceInStrings(QRegularExpression("^-$"), "");
  EXPECT_EQ(opcoes.linhas, semSeparador);
}

TEST(CatalogoSemJanela, FalhaDeUmaOperacaoDaStatusDiferenteDeZero) {
  TBaldeDeTeste balde("sem-janela-falha", {"PADRAO/VEK.exe"});
  const TSaida saida = Executar(balde.Configuracoes(), {"--executar", "PADRAO", "VEK.exe"});
  EXPECT_NE(saida.status, 0);
  EXPECT_TRUE(saida.erro.contains("Erro ao baixar VEK.exe = ")) << saida.erro.toStdString();
  // The secret is never written anywhere.
  const QString segredo = QString::fromStdString(radosgw::kSecretKey);
  EXPECT_FALSE(saida.erro.contains(segredo));
  EXPECT_FALSE((saida.log + saida.linhas).join('\n').contains(segredo));
}

TEST(CatalogoSemJanela, SemRedeAsListagensMostramAFalha) {
  // The window stays silent about a failed folder listing; unattended it is a failure.
  const TSaida versoes = Executar(ConfiguracoesSemServidor(), {"--listar-versoes"});
  EXPECT_NE(versoes.status, 0);
  EXPECT_TRUE(versoes.linhas.isEmpty());
  EXPECT_TRUE(versoes.erro.startsWith("Atualizador: Erro ao Carregar Lista!\n"))
      << versoes.erro.toStdString();
  const TSaida opcoes = Executar(ConfiguracoesSemServidor(), {"--listar-opcoes", "PADRAO"});
  EXPECT_NE(opcoes.status, 0);
  EXPECT_TRUE(opcoes.erro.startsWith("Atualizador: Erro ao Carregar Lista!\n"))
      << opcoes.erro.toStdString();
}

// Today's fault: a wrong secret gave a catalogue of "PADRAO" alone and exit status 0.
TEST(CatalogoSemJanela, SegredoErradoSaiComFalhaEACausa) {
  TBaldeDeTeste balde("sem-janela-segredo", {"20.1/VEK.exe"});
  TConfiguracoes config = balde.Configuracoes();
  config.armazenamento.secretAccessKey = "outraChaveSecretaQueNaoConfere0000000000";
  for (const QStringList& modo :
       {QStringList{"--listar-versoes"}, QStringList{"--executar", "20.1", ""}}) {
    const TSaida saida = Executar(config, modo);
    EXPECT_NE(saida.status, 0) << modo.join(' ').toStdString();
    EXPECT_TRUE(saida.linhas.isEmpty()) << saida.linhas.join('|').toStdString();
    EXPECT_TRUE(
        saida.erro.contains("Erro ao Carregar Lista!\n403 Forbidden (SignatureDoesNotMatch)"))
        << saida.erro.toStdString();
  }
}

// A user who cannot write the executable's folder (a standard user under Program Files): the
// support log goes to the user's own folder, and the run says where. As root, permissions
// do not stop writing, so the program then runs as "nobody".
TEST(CatalogoSemJanela, SemPermissaoNaPastaDoProgramaOLogDeSuporteVaiParaAPastaDoUsuario) {
  TBaldeDeTeste balde("sem-permissao", {"PADRAO/VEK.exe"});
  QTemporaryDir pasta;
  const QString exe = pasta.filePath("VEK/exe");
  ASSERT_TRUE(QDir().mkpath(exe));
  ASSERT_TRUE(QDir().mkpath(pasta.filePath("estado")));
  ASSERT_TRUE(QFile::copy(ATUALIZADOR_EXE, exe + "/atualizador"));
  const std::string ini =
      GravarIni(pasta.filePath("teste.ini").toStdString(), balde.Configuracoes());
  const auto todos = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                     QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
  for (const QString& caminho : {pasta.path(), pasta.filePath("VEK")}) {
    QFile::setPermissions(caminho, todos | QFile::WriteGroup | QFile::WriteOther);
  }
  QFile::setPermissions(pasta.filePath("estado"), todos | QFile::WriteGroup | QFile::WriteOther);
  QFile::setPermissions(exe, todos & ~QFile::WriteOwner);  // read-only for its owner too
  QFile::setPermissions(QString::fromStdString(ini), QFile::ReadOwner | QFile::ReadOther);

  QProcess programa;
  QProcessEnvironment ambiente = QProcessEnvironment::systemEnvironment();
  ambiente.insert("AWS_SECRET_ACCESS_KEY",
                  QString::fromStdString(balde.Configuracoes().armazenamento.secretAccessKey));
  ambiente.insert("XDG_STATE_HOME", pasta.filePath("estado"));
  ambiente.insert("HOME", pasta.filePath("estado"));
  ambiente.insert("QT_QPA_PLATFORM", "nenhuma");
  programa.setProcessEnvironment(ambiente);
  programa.setWorkingDirectory(pasta.path());
  QStringList argumentos{exe + "/atualizador", "--config", QString::fromStdString(ini),
                         "--executar",         "PADRAO",   "VEK.exe"};
  const bool root = geteuid() == 0;
  if (root)
    argumentos = QStringList{"--reuid=65534", "--regid=65534", "--clear-groups"} + argumentos;
  programa.start(root ? "setpriv" : argumentos.takeFirst(), argumentos);
  ASSERT_TRUE(programa.waitForFinished(120000));
  const QString saida = QString::fromUtf8(programa.readAllStandardOutput());
  const QString erro = QString::fromUtf8(programa.readAllStandardError());

  // Proof that the folder really was closed to the program: nothing of its own lies there.
  EXPECT_FALSE(QFile::exists(exe + "/atualizador.log"));
  const QString log = pasta.filePath("estado/atualizador/atualizador.log");
  EXPECT_TRUE(saida.contains("4 - LOG DE SUPORTE EM " + log + " (não foi possível gravar em " +
                             exe + "/atualizador.log: Permission denied)"))
      << saida.toStdString() << erro.toStdString();
  QFile arquivo(log);
  ASSERT_TRUE(arquivo.open(QIODevice::ReadOnly)) << saida.toStdString() << erro.toStdString();
  const QString texto = QString::fromUtf8(arquivo.readAll());
  EXPECT_TRUE(texto.contains(" INICIO: Atualizador 16/10/2024 - orvanta-interno s3; usuario: " +
                             QString(root ? "nobody" : qgetenv("USER"))))
      << texto.toStdString();
  EXPECT_TRUE(texto.contains("; programa: " + exe + "/;")) << texto.toStdString();
  EXPECT_TRUE(texto.contains(" 4 - LOG DE SUPORTE EM ")) << texto.toStdString();
  // A folder the user may not write cannot hold the installation's lock: the run changes
  // nothing and says why; the status tells a refused permission.
  EXPECT_EQ(programa.exitCode(), 7);
  EXPECT_TRUE(erro.contains("Não foi possível reservar a instalação em " + exe + "/"))
      << erro.toStdString();
  EXPECT_TRUE(erro.contains("Nada foi alterado.")) << erro.toStdString();
  EXPECT_FALSE(texto.contains("RESULTADO: ")) << texto.toStdString();
}

// Started from another folder (System32 for "Executar como administrador"), the installation
// folder is still the updater's own; a folder named on the command line must exist, or the
// run stops before it lists or changes anything.
TEST(CatalogoSemJanela, APastaDeInstalacaoEhADoProgramaEANomeadaPrecisaExistir) {
  TBaldeDeTeste balde("sem-janela-instalacao", {"20.1/VEK.exe"});

  const TSaida padrao = Executar(balde.Configuracoes(), {"--listar-versoes"});
  EXPECT_EQ(padrao.status, 0) << padrao.erro.toStdString();
  ASSERT_GE(padrao.log.size(), 3);
  EXPECT_TRUE(padrao.log[2].startsWith("3 - PASTA DE INSTALAÇÃO: /"))
      << padrao.log[2].toStdString();
  EXPECT_TRUE(padrao.log[2].endsWith("/VEK/exe/")) << padrao.log[2].toStdString();

  const TSaida ausente =
      Executar(balde.Configuracoes(), {"--instalacao", "não existe", "--listar-versoes"});
  EXPECT_EQ(ausente.status, 1);
  EXPECT_TRUE(ausente.erro.contains("Pasta de instalação não encontrada: não existe"))
      << ausente.erro.toStdString();
  EXPECT_TRUE(ausente.linhas.isEmpty()) << ausente.linhas.join('|').toStdString();
  EXPECT_EQ(ausente.log.size(), 2) << ausente.log.join('|').toStdString();
}
