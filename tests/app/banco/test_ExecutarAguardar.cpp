// The window's runner: the log line first, the exit status back, the window live meanwhile.
#include <gtest/gtest.h>

#include <QTimer>
#include <filesystem>
#include <optional>

#include "JanelaMostrada.h"
#include "RelatoresGravados.h"
#include "TempFolder.h"
#include "app/TfrmPrincipal.h"
#include "update/Executar.h"

namespace {

struct ExecutarAguardar : ::testing::Test {
  TempFolder pasta;
  TMensagensGravadas caixas;
  TfrmPrincipal janela{TConfiguracoes{}, caixas, TAmbiente{}};

  QString UltimaLinha() { return janela.memLog->toPlainText().split('\n').last(); }
};

TEST_F(ExecutarAguardar, LogsTheCommandAlsoWhenItCannotBeStarted) {
  const std::string comando = pasta / "nao existe/instalacao.bat";
  EXPECT_EQ(::ExecutarAguardar(janela.Relatores(), comando).status, std::nullopt);
  EXPECT_EQ(janela.memLog->toPlainText(), QString::fromStdString("1 - Executando: " + comando));
}

TEST_F(ExecutarAguardar, ReturnsTheBatchsExitStatus) {
  const std::string comando = pasta / "com espacos/instalacao.bat";
  WriteFile(comando, "true\r\nexit 6\r\n");
  EXPECT_EQ(::ExecutarAguardar(janela.Relatores(), comando).status, 6);
  EXPECT_EQ(UltimaLinha(), QString::fromStdString("1 - Executando: " + comando));
}

TEST_F(ExecutarAguardar, HandsTheEnvironmentToTheBatch) {
  const std::string comando = pasta / "instalacao.bat";
  WriteFile(comando, "[ \"$ISC_PASSWORD\" = 'segredo' ]\r\n");
  EXPECT_EQ(::ExecutarAguardar(janela.Relatores(), comando, {false, {{"ISC_PASSWORD", "segredo"}}})
                .status,
            0);
  EXPECT_EQ(::ExecutarAguardar(janela.Relatores(), comando).status, 1);
}

// The batch waits for a file that only a timer of the window creates: the wait ends only
// because the window handles its events while its operation waits.
TEST_F(ExecutarAguardar, TheWindowHandlesItsEventsWhileItWaits) {
  const std::string liberar = pasta / "liberar";
  const std::string comando = pasta / "instalacao.bat";
  WriteFile(comando, "i=0; while [ ! -f '" + liberar +
                         "' ]; do i=$((i+1)); [ $i -lt 1000 ] || exit 9; sleep 0.02; done\r\n");
  QTimer::singleShot(50, [&] { WriteFile(liberar, ""); });
  std::optional<int> status;
  ASSERT_TRUE(janela.ExecutarOperacao(
      [&] { status = ::ExecutarAguardar(janela.Relatores(), comando).status; }));
  AguardarOperacao(janela);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(UltimaLinha(), QString::fromStdString("1 - Executando: " + comando));
}

}  // namespace
