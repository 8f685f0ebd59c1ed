// The settings file, its format, and the two key variables.
#include <gtest/gtest.h>

#include "TempFolder.h"
#include "update/Configuracoes.h"
#include "update/Ini.h"

namespace {

// Clears the two key variables for one test.
class Configuracoes : public ::testing::Test {
 protected:
  ScopedEnv FChave{"AWS_ACCESS_KEY_ID", ""};
  ScopedEnv FSegredo{"AWS_SECRET_ACCESS_KEY", ""};
  TempFolder FPasta;

  std::string Gravar(const std::string& pConteudo) {
    WriteFile(FPasta.Path("atualizador.ini"), pConteudo);
    return FPasta.Path("atualizador.ini");
  }
};

const char* const kArquivoCompleto =
    "[storage]\n"
    "service_domain=.localhost:7480\n"
    "bucket=outro-balde\n"
    "access_key_id=AKIAIOSFODNN7EXAMPLE\n"
    "secret_access_key=wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY\n"
    "protocol=http\n"
    "timeout_ms= 2500 \n"
    "[release]\n"
    "web_address=https://release.example\n"
    "download_site=https://download.example\n"
    "[network]\n"
    "ca_file=/etc/ca.pem\n"
    "proxy_host=proxy.local\n"
    "proxy_port=3128\n"
    "[firebird]\n"
    "sysdba_password=se,nha\n";

}  // namespace

TEST_F(Configuracoes, LeCadaChave) {
  const TConfiguracoes c = LerConfiguracoes(Gravar(kArquivoCompleto));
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
  ScopedEnv chave("AWS_ACCESS_KEY_ID", "AKIDDAVARIAVEL000001");
  ScopedEnv segredo("AWS_SECRET_ACCESS_KEY", "segredo/da+variavel;#");
  const TConfiguracoes c = LerConfiguracoes(Gravar(kArquivoCompleto));
  EXPECT_EQ(c.armazenamento.accessKeyId, "AKIDDAVARIAVEL000001");
  EXPECT_EQ(c.armazenamento.secretAccessKey, "segredo/da+variavel;#");
}

TEST_F(Configuracoes, ArquivoAusenteDeixaOsPadroesESemSegredo) {
  const TConfiguracoes c = LerConfiguracoes(FPasta.Path("nao-existe.ini"));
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
  const TConfiguracoes c =
      LerConfiguracoes(Gravar("\x01\x02 lixo = [ sem secao\n[storage\nbucket\ntimeout_ms=x\n"));
  EXPECT_TRUE(c.armazenamento.secretAccessKey.empty());
  EXPECT_EQ(c.armazenamento.timeoutMs, 0);
  // A folder where a file is expected.
  const TConfiguracoes d = LerConfiguracoes(FPasta.Path());
  EXPECT_EQ(d.armazenamento.bucket, "nortavia-release");
}

// A secret or a password is used exactly as written.
TEST(ArquivoIni, ValoresGuardamCadaCaractereComoEscrito) {
  struct Caso {
    const char* linha;
    const char* valor;
  } casos[] = {
      {"k=a;b", "a;b"},
      {"k=a #b", "a #b"},
      {"k=C:\\VEK\\x41\\n", "C:\\VEK\\x41\\n"},
      {"k=\"entre aspas\"", "\"entre aspas\""},
      {"k='simples'", "'simples'"},
      {"k=a=b==", "a=b=="},
      {"k=  espacos em volta  ", "  espacos em volta  "},
      {"k=\tcom tab\t", "\tcom tab\t"},
      {"k=", ""},
      {"  k  =v", "v"},
      {"K=maiuscula", "maiuscula"},
      {"k=,virgula,", ",virgula,"},
      {"k=;", ";"},
      {"k=#", "#"},
  };
  for (const Caso& caso : casos) {
    const TArquivoIni ini = TArquivoIni::DeTexto(std::string("[S]\r\n") + caso.linha + "\r\n");
    ASSERT_TRUE(ini.Valor("s", "k").has_value()) << caso.linha;
    EXPECT_EQ(*ini.Valor("s", "k"), caso.valor) << caso.linha;
  }
}

TEST(ArquivoIni, ComentariosSecoesEFinsDeLinha) {
  const TArquivoIni ini = TArquivoIni::DeTexto(
      "\xEF\xBB\xBF"
      "antes=fora de secao\n"
      "[um]\n"
      "; k=comentario\n"
      "# k=comentario\n"
      " ;k=valor com ponto e virgula na chave\n"
      "a=1\r\n"
      "a=2\n"
      "sem igual\n"
      "\n"
      "[dois]\n"
      "a=3");
  EXPECT_FALSE(ini.Valor("", "antes").has_value());
  EXPECT_FALSE(ini.Valor("um", "k").has_value());
  EXPECT_EQ(ini.Valor("um", ";k"), "valor com ponto e virgula na chave");
  EXPECT_EQ(ini.Valor("um", "a"), "2");  // the last counts
  EXPECT_EQ(ini.Valor("UM", "A"), "2");
  EXPECT_EQ(ini.Valor("dois", "a"), "3");  // no line end at the end of the file
  EXPECT_FALSE(ini.Valor("tres", "a").has_value());
}

TEST_F(Configuracoes, SegredoComPontoEVirgulaChegaInteiro) {
  const TConfiguracoes c =
      LerConfiguracoes(Gravar("[storage]\nsecret_access_key=abc;def#ghi\\\"j\" \n"
                              "[firebird]\nsysdba_password= m;k= \n"));
  EXPECT_EQ(c.armazenamento.secretAccessKey, "abc;def#ghi\\\"j\" ");
  EXPECT_EQ(c.senhaSysdba, " m;k= ");
}
