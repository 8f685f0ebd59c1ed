// The unseen listing modes show what the window shows, over the same bucket.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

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
  EXPECT_TRUE(versoes.log[2].startsWith("3 - PASTA DE INSTALACAO: "));

  const TSaida opcoes = Executar(balde.Configuracoes(), {"--listar-opcoes", "PADRAO"});
  EXPECT_EQ(opcoes.status, 0) << opcoes.erro.toStdString();
  QStringList esperadas = t.Opcoes();
  esperadas.replaceInStrings(QRegularExpression("^-$"), "");
  EXPECT_EQ(opcoes.linhas, esperadas);
  EXPECT_TRUE(opcoes.erro.isEmpty()) << opcoes.erro.toStdString();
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

// Started from another folder (System32 for "Executar como administrador"), the installation
// folder is still the updater's own; a folder named on the command line must exist, or the
// run stops before it lists or changes anything.
TEST(CatalogoSemJanela, APastaDeInstalacaoEhADoProgramaEANomeadaPrecisaExistir) {
  TBaldeDeTeste balde("sem-janela-instalacao", {"20.1/VEK.exe"});

  const TSaida padrao = Executar(balde.Configuracoes(), {"--listar-versoes"});
  EXPECT_EQ(padrao.status, 0) << padrao.erro.toStdString();
  ASSERT_GE(padrao.log.size(), 3);
  EXPECT_TRUE(padrao.log[2].startsWith("3 - PASTA DE INSTALACAO: /"))
      << padrao.log[2].toStdString();
  EXPECT_TRUE(padrao.log[2].endsWith("/VEK/exe/")) << padrao.log[2].toStdString();

  const TSaida ausente =
      Executar(balde.Configuracoes(), {"--instalacao", "nao existe", "--listar-versoes"});
  EXPECT_EQ(ausente.status, 1);
  EXPECT_TRUE(ausente.erro.contains("Pasta de instalacao nao encontrada: nao existe"))
      << ausente.erro.toStdString();
  EXPECT_TRUE(ausente.linhas.isEmpty()) << ausente.linhas.join('|').toStdString();
  EXPECT_EQ(ausente.log.size(), 2) << ausente.log.join('|').toStdString();
}
