// The settings file, its format, and the two key variables.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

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

TEST_F(Configuracoes, UmaPastaNoLugarDoArquivoDeixaOsPadroes) {
  const TConfiguracoes d = LerConfiguracoes(FPasta.Path());
  EXPECT_EQ(d.armazenamento.bucket, "nortavia-release");
}

// What cannot be taken as written stops with the file and the line, never a silent default.
TEST_F(Configuracoes, CadaErroNomeiaArquivoELinha) {
  struct Caso {
    const char* conteudo;
    int linha;
    const char* trecho;
  } casos[] = {
      {"\x01\x02 lixo = [ sem seção\n[storage]\n", 1, "antes de qualquer seção"},
      {"bucket=b\n[storage]\n", 1, "bucket está antes de qualquer seção"},
      {"; so comentário\n\n[storage\nbucket=b\n", 3, "falta o \"]\""},
      {"[storage]\r\nbucket\r\n", 2, "não é \"chave=valor\""},
      {"[storage]\nbucket=b\n\ntimeout_ms=x\n", 4, "timeout_ms deve ser um número"},
      {"[network]\nproxy_port = 31 28\n", 2, "proxy_port deve ser um número"},
      {"[storage]\ntimeout_ms=-5\n", 2, "\"-5\""},
      {"[storage]\ntimeout_ms=9999999999\n", 2, "até 9 dígitos"},
  };
  for (const Caso& caso : casos) {
    const std::string arquivo = Gravar(caso.conteudo);
    try {
      LerConfiguracoes(arquivo);
      ADD_FAILURE() << "sem erro: " << caso.conteudo;
    } catch (const EConfiguracao& erro) {
      const std::string texto = erro.what();
      EXPECT_NE(texto.find(arquivo + ", linha " + std::to_string(caso.linha) + ": "),
                std::string::npos)
          << texto;
      EXPECT_NE(texto.find(caso.trecho), std::string::npos) << texto;
    }
  }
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
      {"k=  espacos em volta  ", "espacos em volta"},
      {"k=\tcom tab\t", "com tab"},
      {"k = a b  c ", "a b  c"},
      {"\tk\t=\tv\t", "v"},
      {"k=\" com aspas \" ", "\" com aspas \""},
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
      "; antes=comentario\n"
      "[um]\n"
      "; k=comentario\n"
      "# k=comentario\n"
      " ;k=valor com ponto e virgula na chave\n"
      "a=1\r\n"
      "a=2\n"
      " \t \n"
      "\n"
      "[dois]\n"
      "a=3");
  EXPECT_FALSE(ini.Valor("", "; antes").has_value());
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
  EXPECT_EQ(c.armazenamento.secretAccessKey, "abc;def#ghi\\\"j\"");
  EXPECT_EQ(c.senhaSysdba, "m;k=");
}

namespace {

// The settings as the tests compare them: every value the file can set.
std::vector<std::string> Valores(const TConfiguracoes& c) {
  const TStorageSettings& s = c.armazenamento;
  return {s.serviceDomain,
          s.bucket,
          s.accessKeyId,
          s.secretAccessKey,
          s.protocol,
          s.caFile,
          s.proxyHost,
          std::to_string(s.proxyPort),
          std::to_string(s.timeoutMs),
          c.enderecoRelease,
          c.siteDownload,
          c.chavePublica,
          c.senhaSysdba,
          c.logSuporte};
}

const std::vector<std::pair<std::string, std::string>> kSecoes[] = {
    {{"[storage]", ""},
     {"service_domain", ".localhost:7480"},
     {"bucket", "outro-balde"},
     {"access_key_id", "AKIAIOSFODNN7EXAMPLE"},
     {"secret_access_key", "wJalrXUtnFEMI/K7MDENG/bPx=RfiCY;EXAMPLE#KEY"},
     {"protocol", "http"},
     {"timeout_ms", "2500"}},
    {{"[release]", ""}, {"web_address", "https://release.example"}},
    {{"[network]", ""}, {"proxy_host", "proxy.local"}, {"proxy_port", "3128"}},
    {{"[firebird]", ""},
     {"sysdba_password",
      "Seguran\xC3\xA7"
      "a\xC3\x87\xC3\xA3o \"x\""}},
};

// The file with each key line made by `pLinha` from the key and the value, lines ended by
// `pFim`.
std::string Arquivo(
    const std::function<std::string(const std::string&, const std::string&)>& pLinha,
    const std::string& pFim = "\n") {
  std::string texto;
  for (const auto& secao : kSecoes) {
    for (const auto& [chave, valor] : secao) {
      texto += (valor.empty() && chave[0] == '[' ? chave : pLinha(chave, valor)) + pFim;
    }
  }
  return texto;
}

std::string Limpo(const std::string& k, const std::string& v) { return k + "=" + v; }

// UTF-8 (of the Basic Multilingual Plane) to UTF-16 bytes.
std::string Utf16(const std::string& pUtf8, bool pBigEndian) {
  std::string saida;
  for (size_t i = 0; i < pUtf8.size();) {
    const auto c = static_cast<unsigned char>(pUtf8[i]);
    char32_t codigo = c;
    int n = 1;
    if (c >= 0xE0) {
      codigo = c & 0x0F, n = 3;
    } else if (c >= 0xC0) {
      codigo = c & 0x1F, n = 2;
    }
    for (int k = 1; k < n; ++k) codigo = (codigo << 6) | (pUtf8[i + k] & 0x3F);
    i += n;
    const char alto = static_cast<char>(codigo >> 8), baixo = static_cast<char>(codigo & 0xFF);
    saida += pBigEndian ? std::string{alto, baixo} : std::string{baixo, alto};
  }
  return saida;
}

// Latin-1 letters of UTF-8 to their single Windows-1252 byte.
std::string Ansi(const std::string& pUtf8) {
  std::string saida;
  for (size_t i = 0; i < pUtf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(pUtf8[i]);
    if (c == 0xC3) {
      saida += static_cast<char>(0xC0 | (pUtf8[++i] & 0x3F));
    } else {
      saida += pUtf8[i];
    }
  }
  return saida;
}

}  // namespace

// The same settings however a Windows user's editor saved them.
TEST_F(Configuracoes, ComoOWindowsLeOArquivo) {
  const std::vector<std::string> esperado = Valores(LerConfiguracoes(Gravar(Arquivo(Limpo))));
  ASSERT_EQ(esperado[12],
            "Seguran\xC3\xA7"
            "a\xC3\x87\xC3\xA3o \"x\"");
  ASSERT_EQ(esperado[3], "wJalrXUtnFEMI/K7MDENG/bPx=RfiCY;EXAMPLE#KEY");
  const std::string limpoCrLf = Arquivo(Limpo, "\r\n");
  struct Caso {
    const char* nome;
    std::string conteudo;
  } casos[] = {
      {"espacos em volta do =", Arquivo([](auto& k, auto& v) { return k + " = " + v; })},
      {"espacos no fim", Arquivo([](auto& k, auto& v) { return k + "=" + v + "   "; })},
      {"tabs", Arquivo([](auto& k, auto& v) { return "\t" + k + "\t=\t" + v + "\t"; })},
      {"espacos antes da chave", Arquivo([](auto& k, auto& v) { return "  " + k + "=" + v; })},
      {"CR LF", limpoCrLf},
      {"UTF-8 com BOM", "\xEF\xBB\xBF" + limpoCrLf},
      {"UTF-16 LE com BOM", "\xFF\xFE" + Utf16(limpoCrLf, false)},
      {"UTF-16 BE com BOM", "\xFE\xFF" + Utf16(limpoCrLf, true)},
      {"Windows-1252", Ansi(limpoCrLf)},
      {"Windows-1252 com espacos",
       Ansi(Arquivo([](auto& k, auto& v) { return k + " = " + v + " "; }, "\r\n"))},
      {"secao com espacos", "  [ STORAGE ]  \n" + Arquivo(Limpo).substr(10)},
      {"valores vazios a mais", limpoCrLf + "[storage]\r\nbucket=outro-balde\r\n[log]\r\n"
                                            "support_log=\r\n[release]\r\ndownload_site = \r\n"},
  };
  for (const Caso& caso : casos) {
    EXPECT_EQ(Valores(LerConfiguracoes(Gravar(caso.conteudo))), esperado) << caso.nome;
  }
}

// A key left empty keeps its default, as the technicians' text tells them.
TEST_F(Configuracoes, ValorVazioEOPadrao) {
  const TConfiguracoes padrao = LerConfiguracoes(Gravar("[storage]\naccess_key_id=A\n"));
  const TConfiguracoes c = LerConfiguracoes(
      Gravar("[storage]\nservice_domain=\nbucket = \nprotocol=\t\ntimeout_ms=\naccess_key_id=A\n"
             "[network]\nproxy_port=  \nca_file=\n[log]\nsupport_log=\n"));
  EXPECT_EQ(Valores(c), Valores(padrao));
  EXPECT_EQ(c.armazenamento.serviceDomain, ".amazonaws.com");
  EXPECT_EQ(c.armazenamento.bucket, "nortavia-release");
  EXPECT_EQ(c.armazenamento.protocol, "https");
}

TEST(ArquivoIni, TextoQueNaoEUtf8ValidoEWindows1252) {
  using namespace std::string_literals;
  struct Caso {
    std::string bytes;
    std::string texto;
  } casos[] = {
      {"caf\xE9", "caf\xC3\xA9"},
      {"\x80 \x9F \x81", "\xE2\x82\xAC \xC5\xB8 \xC2\x81"},
      {"\xC3\xA9", "\xC3\xA9"},                          // UTF-8 stays
      {"\xC3", "\xC3\x83"},                              // cut short: not UTF-8
      {"\xC0\xAF", "\xC3\x80\xC2\xAF"},                  // overlong: not UTF-8
      {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xE2\x82\xAC"},  // a surrogate: not UTF-8
      {"\xFF\xFE"
       "a\0\x3D\xD8\x00\xDE"s,
       "a\xF0\x9F\x98\x80"},  // a pair of surrogates
  };
  for (const Caso& caso : casos) {
    EXPECT_EQ(TArquivoIni::DecodificarTexto(caso.bytes), caso.texto);
  }
}

// A key or section the program does not read is named with its line and the known name it
// is closest to; the rest of the file is read as usual.
TEST_F(Configuracoes, ChavesESecoesDesconhecidasSaoAvisadasComALinha) {
  const std::string kAviso = "Aviso no arquivo de configuração " + FPasta.Path("atualizador.ini");
  struct Caso {
    const char* nome;
    std::string conteudo;
    std::vector<std::string> avisos;
  } casos[] = {
      {"chave com erro de digitacao",
       "[release]\nweb_address=https://r.example\n\npublickey=AAAA\n",
       {", linha 4: a chave \"publickey\" não existe na seção [release] e foi ignorada; quis "
        "dizer \"public_key\"?"}},
      {"chave em outra secao",
       "[storage]\nbucket=b\n[release]\nweb_address=https://r.example\n[network]\n"
       "public_key=AAAA\n",
       {", linha 6: a chave \"public_key\" não pertence à seção [network] e foi ignorada: ela "
        "fica na seção [release]"}},
      {"erro de digitacao em outra secao",
       "[storage]\r\n  Public-Key = AAAA\r\n",
       {", linha 2: a chave \"Public-Key\" não existe na seção [storage] e foi ignorada; quis "
        "dizer \"public_key\", da seção [release]?"}},
      {"secao com erro de digitacao",
       "[ Relase ]\npublic_key=AAAA\nweb_address=x\n",
       {", linha 1: a seção [Relase] não existe e as chaves dela foram ignoradas; quis dizer "
        "[release]?",
        ", linha 2: a chave \"public_key\" não pertence à seção [relase] e foi ignorada: ela "
        "fica na seção [release]",
        ", linha 3: a chave \"web_address\" não pertence à seção [relase] e foi ignorada: ela "
        "fica na seção [release]"}},
      {"secao de um atualizador mais novo",
       "[telemetria]\nendereco=x\nintervalo=5\n[log]\n",
       {", linha 1: a seção [telemetria] não existe e as chaves dela foram ignoradas"}},
      {"chave sem nenhuma parecida",
       "[storage]\nbucket_name=b\n[db]\n",
       {", linha 2: a chave \"bucket_name\" não existe na seção [storage] e foi ignorada",
        ", linha 3: a seção [db] não existe e as chaves dela foram ignoradas"}},
      // A name with blanks or signs may hold part of a value: it is never echoed.
      {"valor escrito depois de dois pontos",
       "[firebird]\nsysdba_password: pass=word\n",
       {", linha 2: a chave desta linha não existe na seção [firebird] e foi ignorada"}},
      {"tudo conhecido", kArquivoCompleto, {}},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    const TConfiguracoes c = LerConfiguracoes(Gravar(caso.conteudo));
    std::vector<std::string> esperados;
    for (const std::string& aviso : caso.avisos) esperados.push_back(kAviso + aviso);
    EXPECT_EQ(c.avisos, esperados);
    EXPECT_TRUE(c.chavePublica.empty());
  }
  // What is known is still read.
  EXPECT_EQ(LerConfiguracoes(Gravar(casos[0].conteudo)).enderecoRelease, "https://r.example");
}

namespace {

// UTF-16 with its byte-order mark; `pUnidades` may hold what no text should.
std::string Utf16(const std::u16string& pUnidades, bool pMaiorPrimeiro) {
  std::string bytes = pMaiorPrimeiro ? "\xFE\xFF" : "\xFF\xFE";
  for (const char16_t u : pUnidades) {
    const char alto = static_cast<char>(u >> 8), baixo = static_cast<char>(u & 0xFF);
    bytes += pMaiorPrimeiro ? std::string{alto, baixo} : std::string{baixo, alto};
  }
  return bytes;
}

std::string SemOByte(std::string pBytes, size_t pPosicao) { return pBytes.erase(pPosicao, 1); }

}  // namespace

// What cannot be text is an error on its line, never a U+FFFD, a value cut at a NUL, or the
// rest of the file read as one value.
TEST_F(Configuracoes, TextoQuebradoEErroNaLinha) {
  using namespace std::string_literals;
  const std::u16string kTexto =
      u"[storage]\nbucket=b\nsecret_access_key=s\n[release]\nweb_address=https://r.example\n";
  const size_t kLinha2 = 2 + 2 * kTexto.find(u"bucket");
  const size_t kLinha4 = 2 + 2 * kTexto.find(u"[release]");
  struct Caso {
    const char* nome;
    std::string bytes;
    int linha;
    const char* motivo;
  } casos[] = {
      {"LE, substituto alto sozinho",
       Utf16(u"[storage]\nbucket=b\nsecret_access_key=a\xD83D"
             u"b\n",
             false),
       3, "substituto 0xD83D sem o seu par"},
      {"BE, substituto alto no fim da linha",
       Utf16(u"[storage]\nbucket=b\nsecret_access_key=a\xD83D\n[release]\n", true), 3,
       "substituto 0xD83D sem o seu par"},
      {"BE, substituto alto no fim do arquivo", Utf16(u"[storage]\nbucket=b\xDBFF", true), 2,
       "substituto 0xDBFF sem o seu par"},
      {"LE, substituto baixo sozinho",
       Utf16(u"[storage]\nbucket=b\nsecret_access_key=\xDE00"
             u"a\n",
             false),
       3, "substituto 0xDE00 sem o seu par"},
      {"BE, substituto baixo sozinho", Utf16(u"[storage]\nbucket=\xDC00\n", true), 2,
       "substituto 0xDC00 sem o seu par"},
      {"LE, numero impar de bytes", Utf16(kTexto, false).substr(0, Utf16(kTexto, false).size() - 1),
       5, "termina no meio de um caractere"},
      {"BE, um byte a mais no fim", Utf16(kTexto, true) + "x", 6,
       "termina no meio de um caractere"},
      {"LE, um byte perdido na linha 2", SemOByte(Utf16(kTexto, false), kLinha2 + 3), 2,
       "perde o passo nesta linha"},
      {"BE, um byte perdido na linha 4", SemOByte(Utf16(kTexto, true), kLinha4 + 2), 4,
       "perde o passo nesta linha"},
      {"BE, o caractere perdido na linha 4", SemOByte(Utf16(kTexto, true), kLinha4 + 1), 4,
       "perde o passo nesta linha"},
      {"UTF-8, NUL num valor", "[storage]\nbucket=b\nsecret_access_key=a\0b\n"s, 3,
       "caractere nulo"},
      {"UTF-8 com marca, NUL num valor", "\xEF\xBB\xBF[storage]\nbucket=b\0\n"s, 2,
       "caractere nulo"},
      {"Windows-1252, NUL num valor", "[storage]\nbucket=caf\xE9\0\n"s, 2, "caractere nulo"},
      {"LE, NUL num valor",
       Utf16(u"[storage]\nbucket=b\nsecret_access_key=a"s + u'\0' + u"b\n", false), 3,
       "caractere nulo"},
      {"BE, NUL num valor", Utf16(u"[storage]\nbucket="s + u'\0' + u"\n", true), 2,
       "caractere nulo"},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    const std::string arquivo = Gravar(caso.bytes);
    try {
      LerConfiguracoes(arquivo);
      ADD_FAILURE() << "lido sem erro";
    } catch (const EConfiguracao& erro) {
      const std::string esperado = "Erro no arquivo de configuração " + arquivo + ", linha " +
                                   std::to_string(caso.linha) + ": ";
      EXPECT_EQ(std::string(erro.what()).rfind(esperado, 0), 0u) << erro.what();
      EXPECT_NE(std::string(erro.what()).find(caso.motivo), std::string::npos) << erro.what();
    }
  }
  // The same text, whole, reads in both byte orders.
  for (const bool maiorPrimeiro : {false, true}) {
    const TConfiguracoes c = LerConfiguracoes(
        Gravar(Utf16(u"[storage]\nbucket=b\nsecret_access_key=a\xD83D\xDE00\n", maiorPrimeiro)));
    EXPECT_EQ(c.armazenamento.secretAccessKey, "a\xF0\x9F\x98\x80");
  }
}
