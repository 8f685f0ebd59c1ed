/*
 * Exercises BaixarArquivo in the two modes its last argument selects. With false, the file or the
 * exception is there when the call ends; with true, the outcome appears only as a later log line,
 * and EsperarLinhas must run the event loop for it to arrive. The numbers at the start of the log
 * lines prove the order of events.
 */
#include <QDeadlineTimer>

#include "JanelaTransferencias.h"

namespace {

// Handles the window's events until the log holds `pLinhas` lines. The deadline only
// keeps a broken build from hanging; nothing here is measured.
void EsperarLinhas(const TfrmPrincipal& pJanela, int pLinhas) {
  // On expiry the wait simply ends, and the caller's check of the log reports the missing line.
  QDeadlineTimer limite(60000);
  while (pJanela.memLog->blockCount() < pLinhas && !limite.hasExpired())
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

TEST_F(JanelaTransferencias, WritesItsTwoLinesAroundASuccessfulTransfer) {
  Publicar("site/migra_fb.zip", "pacote");
  const std::string url = Endereco("site/migra_fb.zip");
  // SetUp creates only `pasta`, so a pass also shows that the missing "migra" folder gets made.
  const std::string destino = Local("migra/migra_fb.zip");

  janela->BaixarArquivo(url, destino, false);

  EXPECT_EQ(Ler(destino), "pacote");
  EXPECT_EQ(
      Log(),
      (QStringList{QString::fromStdString("1 - BAIXANDO ARQUIVO: " + url + " PARA " + destino),
                   QString::fromStdString("2 - DOWNLOAD COMPLETO: " + url + " PARA " + destino)}));
}

TEST_F(JanelaTransferencias, AFailedTransferRaisesAndIsNeverLoggedComplete) {
  const std::string url = Endereco("site/ausente.zip");
  const std::string destino = Local("ausente.zip");
  try {
    janela->BaixarArquivo(url, destino, false);
    FAIL() << "no failure";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()),
              "Erro ao baixar \"" + destino + "\".\r\nHTTP/1.1 404 Not Found");
  }
  EXPECT_FALSE(std::filesystem::exists(destino));
  // The list holds one line: the failure goes to the caller as an exception and adds nothing to
  // the log.
  EXPECT_EQ(Log(), QStringList{QString::fromStdString("1 - BAIXANDO ARQUIVO: " + url + " PARA " +
                                                      destino)});
}

TEST_F(JanelaTransferencias, BackgroundModeReturnsAtOnceAndLogsCompletionLater) {
  Publicar("site/Firebird-3.zip", std::string(1024 * 1024, 'f'));
  const std::string url = Endereco("site/Firebird-3.zip");
  const std::string destino = Local("Firebird-3.zip");

  janela->BaixarArquivo(url, destino, true);
  // Taking number 2 proves that completion was not logged inside the call above.
  janela->AdicionarLog("ENQUANTO ISSO");
  EsperarLinhas(*janela, 3);

  EXPECT_EQ(
      Log(),
      (QStringList{QString::fromStdString("1 - BAIXANDO ARQUIVO: " + url + " PARA " + destino),
                   "2 - ENQUANTO ISSO",
                   QString::fromStdString("3 - DOWNLOAD COMPLETO: " + url + " PARA " + destino)}));
  EXPECT_EQ(std::filesystem::file_size(destino), 1024u * 1024u);
}

TEST_F(JanelaTransferencias, BackgroundFailureIsLoggedInsteadOfCompletion) {
  const std::string url = Endereco("site/ausente.zip");
  const std::string destino = Local("ausente.zip");

  janela->BaixarArquivo(url, destino, true);
  EsperarLinhas(*janela, 2);

  QStringList log = Log();
  // Must be an ASSERT, since log[1] is read next.
  ASSERT_GE(log.size(), 2);  // the cause follows on a line of its own
  EXPECT_TRUE(log[1].startsWith(QString::fromStdString("2 - Erro ao baixar \"" + destino + "\".")))
      << log[1].toStdString();
  EXPECT_FALSE(std::filesystem::exists(destino));
  EXPECT_TRUE(caixas.caixas.empty());
}

}  // namespace
