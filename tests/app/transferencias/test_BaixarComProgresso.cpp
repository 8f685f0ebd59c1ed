/*
 * Checks BaixarComProgresso, which receives a folder under the release address and a destination,
 * and takes the name to request from the destination's file name. Each call blocks until the
 * transfer ends, so the tests look at the file, label and bar straight afterwards. The server's
 * access log shows the exact path that was requested.
 */
#include <QSignalSpy>

#include "JanelaTransferencias.h"

namespace {

// The log is shared by the tests on this server; searching with FPrefixo picks out the caller's
// requests.
std::string LogDeAcesso() { return Ler(nginx::StateDir() + "/log/access.log"); }

struct TEndereco {
  const char* pasta;
  const char* nome;        // the file's name, as on disk and in the destination
  const char* requisicao;  // the path asked of the server, after the release web address
};

class EnderecoDeDownload : public JanelaTransferencias,
                           public testing::WithParamInterface<TEndereco> {};

TEST_P(EnderecoDeDownload, FetchesTheEncodedNameFromTheFolder) {
  const TEndereco& caso = GetParam();
  // Hides the fixture's `pasta` in this body, while Local still uses the fixture's. An empty
  // folder adds no slash, giving "dll.zip" rather than "/dll.zip".
  std::string pasta = caso.pasta;
  Publicar((pasta.empty() ? "" : pasta + "/") + caso.nome, std::string("conteudo de ") + caso.nome);

  janela->BaixarComProgresso(caso.pasta, Local(caso.nome));

  EXPECT_EQ(Ler(Local(caso.nome)), std::string("conteudo de ") + caso.nome);
  EXPECT_EQ(janela->lblDownload->text(),
            QString::fromUtf8("Baixando " + std::string(caso.nome) + "..."));
  EXPECT_TRUE(janela->lblDownload->isHidden());
  EXPECT_TRUE(janela->pbDownload->isHidden());
  // The space at the end closes the path, so a longer one or an added query does not match.
  EXPECT_NE(LogDeAcesso().find("GET /" + FPrefixo + "/" + caso.requisicao + " "),
            std::string::npos);
}

// A percent sign in a name must itself be encoded: sent as it is, "A%41.zip" would be decoded by
// the server to "AA.zip". Accented letters go byte by byte, so C3 A7 becomes %C3%A7.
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

TEST_F(JanelaTransferencias, TheBarIsSizedByTheFileAndEndsFull) {
  // 5242883 bytes, deliberately not a round size, so the bar's maximum has to match to the byte.
  const std::string corpo(5 * 1024 * 1024 + 3, 'x');
  Publicar("instalacao/schemas.zip", corpo);
  QSignalSpy valores(janela->pbDownload, &QProgressBar::valueChanged);
  bool mostradosDuranteATransferencia = true;
  QObject::connect(janela->pbDownload, &QProgressBar::valueChanged, [&] {
    // A single change seen with the label or bar hidden turns the flag false for good.
    mostradosDuranteATransferencia &= !janela->pbDownload->isHidden() &&
                                      !janela->lblDownload->isHidden() &&
                                      janela->lblDownload->text() == "Baixando schemas.zip...";
  });

  janela->BaixarComProgresso("instalacao", Local("schemas.zip"));

  EXPECT_EQ(std::filesystem::file_size(Local("schemas.zip")), corpo.size());
  EXPECT_EQ(janela->pbDownload->maximum(), static_cast<int>(corpo.size()));
  EXPECT_EQ(janela->pbDownload->value(), janela->pbDownload->maximum());
  // Without this the flag would still be true if no change had been signalled, and last() needs an
  // entry.
  ASSERT_FALSE(valores.isEmpty());
  EXPECT_TRUE(mostradosDuranteATransferencia);
  EXPECT_EQ(valores.last().at(0).toInt(), static_cast<int>(corpo.size()));
}

TEST_F(JanelaTransferencias, AFailureNamesTheDestinationAndLeavesLabelAndBarShown) {
  const std::string destino = Local("firebird-3.0.64.exe");
  // The temporary stream closes at the end of the statement, so the old bytes are on disk before
  // the download starts.
  std::ofstream(destino) << "instalador anterior";
  try {
    janela->BaixarComProgresso("instalacao/firebird", destino);
    FAIL() << "no failure";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()),
              "Erro ao baixar \"" + destino + "\".\r\nHTTP/1.1 404 Not Found");
  }
  // A failed transfer must not truncate or remove the file already there.
  EXPECT_EQ(Ler(destino), "instalador anterior");
  EXPECT_FALSE(janela->lblDownload->isHidden());
  EXPECT_FALSE(janela->pbDownload->isHidden());
  EXPECT_EQ(janela->lblDownload->text(), "Baixando firebird-3.0.64.exe...");
}

TEST_F(JanelaTransferencias, AnExistingDestinationIsReplacedOnSuccess) {
  Publicar("instalacao/7za.exe", "novo");
  std::ofstream(Local("7za.exe")) << "antigo";
  janela->BaixarComProgresso("instalacao", Local("7za.exe"));
  EXPECT_EQ(Ler(Local("7za.exe")), "novo");
}

TEST_F(JanelaTransferencias, TwoCallsForTheSameAddressBothReachTheServer) {
  Publicar("instalacao/logo_pinpad.png", "primeiro");
  janela->BaixarComProgresso("instalacao", Local("logo_pinpad.png"));
  // Same address, new content: had the second call been answered from a cache, the file would
  // still read "primeiro".
  Publicar("instalacao/logo_pinpad.png", "segundo");
  janela->BaixarComProgresso("instalacao", Local("logo_pinpad.png"));
  EXPECT_EQ(Ler(Local("logo_pinpad.png")), "segundo");
}

}  // namespace
