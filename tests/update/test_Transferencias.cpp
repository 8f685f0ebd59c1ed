// Downloads of the operations against the test nginx, which serves the bytes of the test's
// bucket: the release address, the progress they report and their failure text.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "Nginx.h"
#include "RelatoresGravados.h"
#include "ReleaseWeb.h"
#include "TempFolder.h"
#include "update/Transferencias.h"

namespace {

// The log is read whole, so it also holds requests made by other tests; a search in it has to
// include the test's own prefix.
std::string LogDeAcesso() { return ReadFile(nginx::StateDir() + "/log/access.log"); }

// Gives each test its own web folder and bucket, both derived from the test's full name, and a
// downloader whose progress, log lines and breaths are recorded in relatos.
class Transferencias : public testing::Test {
 protected:
  void SetUp() override {
    const auto* teste = testing::UnitTest::GetInstance()->current_test_info();
    std::string id = std::string(teste->test_suite_name()) + "." + teste->name();
    // Parameterised tests have slashes in their names, such as
    // Enderecos/EnderecoDeDownload.FetchesTheEncodedNameFromTheFolder/0. Turning them into
    // underscores keeps the prefix one folder deep, so TearDown removes everything with a single
    // path.
    for (char& c : id)
      if (c == '/') c = '_';
    FPrefixo = "transferencias/" + id;
    config.enderecoRelease = nginx::BaseUrl() + "/" + FPrefixo;
    // Bucket names have a narrower alphabet and a length limit, which the test's name would break.
    // The remainder has at most 10 digits, so the name stays within 25 characters.
    FBalde = "transferencias-" + std::to_string(std::hash<std::string>()(id) % 1000000007);
    config.armazenamento = radosgw::Settings(FBalde);
    config.armazenamento.caFile = nginx::CaFile();
    armazenamento = std::make_unique<TArmazenamentoS3>(config.armazenamento);
    transferencias = std::make_unique<TTransferencias>(config, *armazenamento, relatos.relatores);
    radosgw::LayOutBucket(FBalde, true, {});
    // The operation's own line (no public key) comes first; the tests read what follows.
    transferencias->IniciarOperacao();
    // Cleared only after IniciarOperacao, so that tests can compare the whole list of lines
    // exactly.
    relatos.log.linhas.clear();
  }
  void TearDown() override { std::filesystem::remove_all(nginx::WwwRoot() + "/" + FPrefixo); }

  // Puts the file on the web server, then mirrors the prefix into the bucket so both agree.
  // Calling nginx::PutFile alone afterwards changes what is served and leaves the bucket's record
  // as it was.
  void Publicar(const std::string& pRelativo, const std::string& pConteudo) {
    nginx::PutFile(FPrefixo + "/" + pRelativo, pConteudo);
    releaseweb::EspelharNoBalde(FBalde, FPrefixo);
  }
  // Joins the text without percent-encoding, so it suits only names that need none.
  std::string Endereco(const std::string& pRelativo) const {
    return nginx::BaseUrl() + "/" + FPrefixo + "/" + pRelativo;
  }
  std::string Local(const std::string& pNome) const { return pasta.Path(pNome); }

  std::string FPrefixo;
  std::string FBalde;
  TempFolder pasta;
  TConfiguracoes config;
  TRelatoresGravados relatos;
  std::unique_ptr<TArmazenamentoS3> armazenamento;
  // Declared last, so it is destroyed before the store, the settings and the recorders its
  // constructor was given.
  std::unique_ptr<TTransferencias> transferencias;
};

struct TEndereco {
  const char* pasta;
  const char* nome;        // the file's name, as on disk and in the destination
  const char* requisicao;  // the path asked of the server, after the release web address
};

class EnderecoDeDownload : public Transferencias, public testing::WithParamInterface<TEndereco> {};

TEST_P(EnderecoDeDownload, FetchesTheEncodedNameFromTheFolder) {
  const TEndereco& caso = GetParam();
  std::string pasta = caso.pasta;
  // An empty folder adds no slash: the second case publishes "dll.zip", not "/dll.zip".
  Publicar((pasta.empty() ? "" : pasta + "/") + caso.nome, std::string("conteudo de ") + caso.nome);

  transferencias->BaixarComProgresso(caso.pasta, Local(caso.nome));

  EXPECT_EQ(ReadFile(Local(caso.nome)), std::string("conteudo de ") + caso.nome);
  // The label shows the name as on disk; only the request carries the encoded form.
  EXPECT_EQ(relatos.progresso.textos,
            std::vector<std::string>{"Baixando " + std::string(caso.nome) + "..."});
  EXPECT_FALSE(relatos.progresso.visivel);
  // The closing space is the one that ends the path in the request line, so a longer path that
  // merely starts the same does not match.
  EXPECT_NE(LogDeAcesso().find("GET /" + FPrefixo + "/" + caso.requisicao + " "),
            std::string::npos);
}

// The slashes between folders stay literal while the rest is encoded byte by byte: a space gives
// %20, and the two UTF-8 letters give four escapes. In "A%41.zip" the percent sign itself must
// become %25, otherwise the server would decode %41 and look for "AA.zip".
INSTANTIATE_TEST_SUITE_P(Enderecos, EnderecoDeDownload,
                         testing::Values(TEndereco{"instalacao/firebird", "firebird-3.0.64.exe",
                                                   "instalacao/firebird/firebird-3.0.64.exe"},
                                         TEndereco{"", "dll.zip", "dll.zip"},
                                         TEndereco{"2024.10", "Relatorio novo~1.zip",
                                                   "2024.10/Relatorio%20novo%7E1.zip"},
                                         TEndereco{"instalacao", "A%41.zip",
                                                   "instalacao/A%2541.zip"},
                                         TEndereco{"instalacao", "Promo\xC3\xA7\xC3\xA3o.zip",
                                                   "instalacao/Promo%C3%A7%C3%A3o.zip"}));

TEST_F(Transferencias, TheBarIsSizedByTheFileAndEndsFullWhileTheCallerBreathes) {
  // 5242883 bytes: large enough to arrive in several pieces, and the odd 3 keeps the last piece
  // from being a round block.
  const std::string corpo(5 * 1024 * 1024 + 3, 'x');
  Publicar("instalacao/schemas.zip", corpo);
  int respiros = 0;
  bool mostradoAoRespirar = true;
  relatos.aoRespirar = [&] {
    ++respiros;
    // Once one breath sees the bar hidden the flag stays false, so the bar must be visible at
    // every breath, not just the last.
    mostradoAoRespirar &= relatos.progresso.visivel;
  };

  transferencias->BaixarComProgresso("instalacao", Local("schemas.zip"));

  EXPECT_EQ(std::filesystem::file_size(Local("schemas.zip")), corpo.size());
  EXPECT_EQ(relatos.progresso.maximo, static_cast<int>(corpo.size()));
  EXPECT_EQ(relatos.progresso.posicao, relatos.progresso.maximo);
  EXPECT_GT(respiros, 0);
  EXPECT_TRUE(mostradoAoRespirar);
}

TEST_F(Transferencias, AFailureNamesTheDestinationAndLeavesLabelAndBarShown) {
  const std::string destino = Local("firebird-3.0.64.exe");
  // Nothing is published in this test, so the server answers 404; the older file is there to show
  // that a failed download does not touch the destination.
  WriteFile(destino, "instalador anterior");
  try {
    transferencias->BaixarComProgresso("instalacao/firebird", destino);
    FAIL() << "no failure";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()),
              "Erro ao baixar \"" + destino + "\".\r\nHTTP/1.1 404 Not Found");
  }
  EXPECT_EQ(ReadFile(destino), "instalador anterior");
  // The opposite of a success, which hides the bar: here it stays, with the label still naming the
  // file that failed.
  EXPECT_TRUE(relatos.progresso.visivel);
  EXPECT_EQ(relatos.progresso.textos.back(), "Baixando firebird-3.0.64.exe...");
}

TEST_F(Transferencias, TwoCallsForTheSameAddressBothReachTheServer) {
  Publicar("instalacao/logo_pinpad.png", "primeiro");
  transferencias->BaixarComProgresso("instalacao", Local("logo_pinpad.png"));
  // Same address, different bytes: an answer reused from the first call would leave "primeiro" in
  // the file.
  Publicar("instalacao/logo_pinpad.png", "segundo");
  transferencias->BaixarComProgresso("instalacao", Local("logo_pinpad.png"));
  EXPECT_EQ(ReadFile(Local("logo_pinpad.png")), "segundo");
}

TEST_F(Transferencias, BaixarArquivoWritesItsTwoLinesAroundASuccessfulTransfer) {
  Publicar("site/migra_fb.zip", "pacote");
  const std::string url = Endereco("site/migra_fb.zip");
  const std::string destino = Local("migra/migra_fb.zip");

  transferencias->BaixarArquivo(url, destino);

  EXPECT_EQ(ReadFile(destino), "pacote");
  EXPECT_EQ(relatos.log.linhas,
            (std::vector<std::string>{"1 - BAIXANDO ARQUIVO: " + url + " PARA " + destino,
                                      "2 - DOWNLOAD COMPLETO: " + url + " PARA " + destino}));
}

TEST_F(Transferencias, AFailedBaixarArquivoRaisesAndIsNeverLoggedComplete) {
  const std::string url = Endereco("site/ausente.zip");
  const std::string destino = Local("ausente.zip");
  try {
    transferencias->BaixarArquivo(url, destino);
    FAIL() << "no failure";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()),
              "Erro ao baixar \"" + destino + "\".\r\nHTTP/1.1 404 Not Found");
  }
  EXPECT_FALSE(std::filesystem::exists(destino));
  // The list is compared whole, so a completion line after the failure would break the test.
  EXPECT_EQ(relatos.log.linhas,
            std::vector<std::string>{"1 - BAIXANDO ARQUIVO: " + url + " PARA " + destino});
}

// A user and password written in an address reach neither the log (window, standard output,
// support log) nor a failure text.
TEST_F(Transferencias, AnAddressIsNeverShownWithItsUserAndPassword) {
  Publicar("site/migra_fb.zip", "pacote");
  const std::string url = Endereco("site/migra_fb.zip");
  // Cuts just after "://", so that the user and password can be inserted between the scheme and
  // the host.
  const std::string esquema = url.substr(0, url.find("://") + 3);
  const std::string comSenha = esquema + "operador:S3nha%40Secreta@" + url.substr(esquema.size());
  const std::string destino = Local("migra_fb.zip");

  transferencias->BaixarArquivo(comSenha, destino);

  EXPECT_EQ(ReadFile(destino), "pacote");
  // Both lines must equal the address without its credentials, although the call was given the one
  // with them.
  EXPECT_EQ(relatos.log.linhas,
            (std::vector<std::string>{"1 - BAIXANDO ARQUIVO: " + url + " PARA " + destino,
                                      "2 - DOWNLOAD COMPLETO: " + url + " PARA " + destino}));
  const std::string ausente = Endereco("site/ausente.zip");
  // Unescaped, these characters are delimiters in an address, so a parser may end the user part
  // too early. "Secreta" comes after the delimiter in each password, which makes it the piece that
  // would show if only the text before it were removed.
  for (const char* senha : {"S3nha#Secreta", "S3nha?Secreta", "S3nha@Secreta"}) {
    relatos.log.linhas.clear();
    const std::string endereco =
        esquema + "operador:" + senha + "@" + ausente.substr(esquema.size());
    std::string falha;
    try {
      transferencias->BaixarArquivo(endereco, Local("ausente.zip"));
    } catch (const std::runtime_error& e) {
      falha = e.what();
    }
    // Any failure text will do, since the address may be refused or answered with 404; what counts
    // is that the call raises and the password is absent.
    EXPECT_FALSE(falha.empty()) << senha;
    EXPECT_EQ(falha.find("Secreta"), std::string::npos) << falha;
    ASSERT_EQ(relatos.log.linhas.size(), 1u) << senha;
    EXPECT_EQ(relatos.log.linhas[0].find("Secreta"), std::string::npos) << relatos.log.linhas[0];
    EXPECT_EQ(relatos.log.linhas[0].find("operador"), std::string::npos) << relatos.log.linhas[0];
  }
}

// A file the maker published empty is that file: its empty body is checked against the
// store's record of size 0 and installed.
TEST_F(Transferencias, AFilePublishedEmptyIsInstalled) {
  Publicar("instalacao/vazio.ini", "");
  // The old content makes the replacement visible: a download that skipped the empty body would
  // leave "anterior".
  WriteFile(Local("vazio.ini"), "anterior");
  transferencias->BaixarComProgresso("instalacao", Local("vazio.ini"));
  EXPECT_EQ(ReadFile(Local("vazio.ini")), "");
  // This destination has no earlier file, so its existence is checked as well as its size.
  transferencias->Baixar("instalacao", Local("outra/vazio.ini"));
  EXPECT_TRUE(std::filesystem::exists(Local("outra/vazio.ini")));
  EXPECT_EQ(std::filesystem::file_size(Local("outra/vazio.ini")), 0u);
}

// An empty body of a file published with bytes, or with nothing to check it against, is a
// broken answer: refused, and the destination stays.
TEST_F(Transferencias, AnEmptyBodyThatWasNotPublishedEmptyIsRefused) {
  Publicar("instalacao/schemas.zip", "conteudo");
  // Empties only the served copy. The bucket still records the 8 bytes of "conteudo", hence
  // "tamanho 0, esperado 8" below.
  nginx::PutFile(FPrefixo + "/instalacao/schemas.zip", "");
  const std::string destino = Local("schemas.zip");
  WriteFile(destino, "anterior");
  try {
    transferencias->BaixarComProgresso("instalacao", destino);
    ADD_FAILURE() << "an empty body was installed";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("tamanho 0, esperado 8"), std::string::npos) << e.what();
  }
  EXPECT_EQ(ReadFile(destino), "anterior");
  try {
    // Called with a full address, this path has no recorded size to compare, so it refuses on the
    // empty body alone and with a different text.
    transferencias->BaixarArquivo(Endereco("instalacao/schemas.zip"), destino);
    ADD_FAILURE() << "an unchecked empty body was installed";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("200 OK com o corpo vazio"), std::string::npos)
        << e.what();
  }
  EXPECT_EQ(ReadFile(destino), "anterior");
}

}  // namespace
