// IBExpert download: the package and the archiver from the release, unpacked beside the system.
#include "BancoTeste.h"

namespace {

// Clicks the IBExpert download button and checks the batch file, the recorded archiver call, the
// unpacked files and the message box. The fixture publishes the archiver and fills in an existing
// installation folder; each test then decides whether a package is published and what it holds.
// Results are read after AguardarOperacao, once the operation has ended.
class IBExpert : public BancoTeste {
 protected:
  void SetUp() override {
    BancoTeste::SetUp();
    PublicarRelease("instalacao/7za.exe", Arquivador());
    // The folder must exist before the click, since the window reports a missing one as an error
    // instead of creating it.
    std::filesystem::create_directories(pasta);
    Janela().edtCaminhoInstalacao->setText(QString::fromStdString(pasta));
  }
  // The space in the name makes unquoted paths in the batch fail; the final "/" lets file names be
  // appended directly.
  const std::string pasta = Pasta("Sistema VEK/");
};

TEST_F(IBExpert, UnpacksIntoTheIbexpertFolderAndTellsWhere) {
  PublicarRelease("instalacao/firebird/ibexpert.zip",
                  ZipEmBytes({{"ibexpert.exe", "programa"}, {"Languages/pt.lng", "idioma"}}));

  Janela().btnBaixarIBExpert->click();
  AguardarOperacao(Janela());

  // The folder already ends in "/", so the expected path reads "Sistema VEK//ibexpert" and must
  // match to the character.
  const std::string saida = pasta + "/ibexpert";
  EXPECT_EQ(ReadFile(pasta + "instalacao.bat"),
            "\"" + pasta + "7za.exe\" x \"" + pasta + "ibexpert.zip\" -o\"" + saida + "\" -y\r\n");
  // The quotes of the batch are gone here: the archiver received "-o" and the folder as one
  // argument.
  EXPECT_EQ(Chamadas(), QStringList{QString::fromStdString("7za|x|" + pasta + "ibexpert.zip|-o" +
                                                           saida + "|-y")});
  EXPECT_EQ(ReadFile(saida + "/ibexpert.exe"), "programa");
  EXPECT_EQ(ReadFile(saida + "/Languages/pt.lng"), "idioma");
  ASSERT_EQ(caixas.caixas.size(), 1u);
  EXPECT_EQ(caixas.caixas[0].titulo, "Atualizador");
  EXPECT_EQ(caixas.caixas[0].texto,
            std::string("Ibexpert Baixado com sucesso!\r\n" + pasta + "/ibexpert"));
  EXPECT_EQ(caixas.caixas[0].icone, TIconeMensagem::Nenhum);
}

TEST_F(IBExpert, AFailedExtractionEndsInTheFailureBox) {
  PublicarRelease("instalacao/firebird/ibexpert.zip", "isto nao e um arquivo zip");

  Janela().btnBaixarIBExpert->click();
  AguardarOperacao(Janela());

  ASSERT_EQ(caixas.caixas.size(), 1u);
  EXPECT_EQ(caixas.caixas[0].icone, TIconeMensagem::Erro);
  // The text is compared up to the exit code, which is the archiver's own.
  EXPECT_TRUE(ComecaCom(caixas.caixas[0].texto,
                        std::string("Falha na descompactação do IBExpert: o arquivo " + pasta +
                                    "instalacao.bat terminou "
                                    "com o código ")))
      << caixas.caixas[0].texto;
}

TEST_F(IBExpert, AFailedPackageDownloadFetchesNoArchiverAndRunsNothing) {
  Janela().btnBaixarIBExpert->click();
  AguardarOperacao(Janela());

  ASSERT_EQ(caixas.caixas.size(), 1u);
  EXPECT_EQ(caixas.caixas[0].icone, TIconeMensagem::Erro);
  EXPECT_TRUE(ComecaCom(caixas.caixas[0].texto,
                        std::string("Erro ao baixar \"" + pasta + "ibexpert.zip\".")));
  // The archiver was published in SetUp, so its absence shows that the package is fetched first.
  EXPECT_FALSE(std::filesystem::exists(pasta + "7za.exe"));
  // A batch that never ran is not left behind.
  EXPECT_FALSE(std::filesystem::exists(pasta + "instalacao.bat"));
  EXPECT_TRUE(Chamadas().isEmpty());
}

// The folder the installation box names must exist: nothing is created or written elsewhere.
TEST_F(IBExpert, AnInstallationFolderThatDoesNotExistIsAnErrorBeforeAnythingChanges) {
  PublicarRelease("instalacao/firebird/ibexpert.zip", ZipEmBytes({{"ibexpert.exe", "programa"}}));
  const std::string ausente = Pasta("não existe/VEK/");
  Janela().edtCaminhoInstalacao->setText(QString::fromStdString(ausente));

  Janela().btnBaixarIBExpert->click();
  AguardarOperacao(Janela());

  ASSERT_EQ(caixas.caixas.size(), 1u);
  EXPECT_EQ(caixas.caixas[0].icone, TIconeMensagem::Erro);
  EXPECT_EQ(caixas.caixas[0].texto, "Pasta de instalação não encontrada: " + ausente + ".");
  // Checking the parent also catches a path created halfway.
  EXPECT_FALSE(std::filesystem::exists(Pasta("não existe")));
  EXPECT_TRUE(Chamadas().isEmpty());
}

}  // namespace
