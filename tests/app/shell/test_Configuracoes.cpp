// The settings file and the two key variables.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QFile>
#include <QTemporaryDir>

#include "app/Configuracoes.h"

namespace {

QString Gravar(const QTemporaryDir& pPasta, const QByteArray& pConteudo) {
  const QString caminho = pPasta.filePath("atualizador.ini");
  QFile arquivo(caminho);
  EXPECT_TRUE(arquivo.open(QIODevice::WriteOnly));
  arquivo.write(pConteudo);
  return caminho;
}

// Sets or clears the two key variables for one test.
class Configuracoes : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("AWS_ACCESS_KEY_ID");
    unsetenv("AWS_SECRET_ACCESS_KEY");
  }
  void TearDown() override { SetUp(); }
};

const QByteArray kArquivoCompleto =
    "[storage]\n"
    "service_domain = .localhost:7480     ; D: endpoints\n"
    "bucket = outro-balde\n"
    "access_key_id = AKIAIOSFODNN7EXAMPLE\n"
    "secret_access_key = wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY\n"
    "protocol = http\n"
    "timeout_ms = 2500\n"
    "[release]\n"
    "web_address = https://release.example\n"
    "download_site = https://download.example\n"
    "[network]\n"
    "ca_file = /etc/ca.pem\n"
    "proxy_host = proxy.local\n"
    "proxy_port = 3128\n"
    "[firebird]\n"
    "sysdba_password = se,nha\n";

}  // namespace

TEST_F(Configuracoes, LeCadaChave) {
  QTemporaryDir pasta;
  const TConfiguracoes c = CarregarConfiguracoesArquivo(Gravar(pasta, kArquivoCompleto));
  EXPECT_EQ(c.armazenamento.serviceDomain, ".localhost:7480");
  EXPECT_EQ(c.armazenamento.bucket, "outro-balde");
  EXPECT_EQ(c.armazenamento.accessKeyId, "AKIAIOSFODNN7EXAMPLE");
  EXPECT_EQ(c.armazenamento.secretAccessKey, "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY");
  EXPECT_EQ(c.armazenamento.protocol, "http");
  EXPECT_EQ(c.armazenamento.timeoutMs, 2500);
  EXPECT_EQ(c.armazenamento.caFile, "/etc/ca.pem");
  EXPECT_EQ(c.armazenamento.proxyHost, "proxy.local");
  EXPECT_EQ(c.armazenamento.proxyPort, 3128);
  EXPECT_EQ(c.enderecoRelease, "https://release.example");
  EXPECT_EQ(c.siteDownload, "https://download.example");
  EXPECT_EQ(c.senhaSysdba, "se,nha");
}

TEST_F(Configuracoes, VariaveisSobrepoemAsChaves) {
  QTemporaryDir pasta;
  setenv("AWS_ACCESS_KEY_ID", "AKIDDAVARIAVEL000001", 1);
  setenv("AWS_SECRET_ACCESS_KEY", "segredo/da+variavel", 1);
  const TConfiguracoes c = CarregarConfiguracoesArquivo(Gravar(pasta, kArquivoCompleto));
  EXPECT_EQ(c.armazenamento.accessKeyId, "AKIDDAVARIAVEL000001");
  EXPECT_EQ(c.armazenamento.secretAccessKey, "segredo/da+variavel");
}

TEST_F(Configuracoes, ArquivoAusenteDeixaOsPadroesESemSegredo) {
  QTemporaryDir pasta;
  const TConfiguracoes c = CarregarConfiguracoesArquivo(pasta.filePath("nao-existe.ini"));
  const TStorageSettings padrao;
  EXPECT_EQ(c.armazenamento.serviceDomain, padrao.serviceDomain);
  EXPECT_EQ(c.armazenamento.bucket, "nortavia-release");
  EXPECT_EQ(c.armazenamento.protocol, "https");
  EXPECT_TRUE(c.armazenamento.accessKeyId.empty());
  EXPECT_TRUE(c.armazenamento.secretAccessKey.empty());
  EXPECT_TRUE(c.enderecoRelease.empty());
  EXPECT_TRUE(c.senhaSysdba.empty());
}

TEST_F(Configuracoes, ArquivoIlegivelOuEstranhoNaoDerruba) {
  QTemporaryDir pasta;
  const QString caminho = Gravar(pasta, "\x01\x02 lixo = [ sem secao\n[storage\nbucket\n");
  const TConfiguracoes c = CarregarConfiguracoesArquivo(caminho);
  EXPECT_TRUE(c.armazenamento.secretAccessKey.empty());
  // A folder where a file is expected.
  const TConfiguracoes d = CarregarConfiguracoesArquivo(pasta.path());
  EXPECT_EQ(d.armazenamento.bucket, "nortavia-release");
}

// The Windows package ships a template with every key and no value: a key left empty keeps
// its default instead of turning the bucket or the domain into an empty text.
TEST_F(Configuracoes, ChaveSemValorFicaComOPadrao) {
  QTemporaryDir pasta;
  const TConfiguracoes c = CarregarConfiguracoesArquivo(Gravar(pasta,
                                                               "[storage]\n"
                                                               "service_domain=\n"
                                                               "bucket=\n"
                                                               "protocol=\n"
                                                               "timeout_ms=\n"
                                                               "[network]\n"
                                                               "proxy_port=\n"));
  const TStorageSettings padrao;
  EXPECT_EQ(c.armazenamento.serviceDomain, padrao.serviceDomain);
  EXPECT_EQ(c.armazenamento.bucket, "nortavia-release");
  EXPECT_EQ(c.armazenamento.protocol, "https");
  EXPECT_EQ(c.armazenamento.timeoutMs, padrao.timeoutMs);
  EXPECT_EQ(c.armazenamento.proxyPort, padrao.proxyPort);
}
