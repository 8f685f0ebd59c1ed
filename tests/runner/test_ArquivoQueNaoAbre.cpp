// A file the system cannot open is an error with the system's reason, at once: no box of the
// shell's own waits for a click (on Windows the test runs under Wine with a display).
#include <gtest/gtest.h>

#include <string>

#include "RelatoresGravados.h"
#include "TempFolder.h"
#include "platform/Platform.h"
#include "update/Executar.h"

TEST(ArquivoQueNaoAbre, EhUmErroComOMotivoDoSistema) {
  TempFolder pasta;
  const std::string sep(1, platform::kSeparator);
  const std::string nomes[] = {"não existe.bat", "não existe.exe", "pasta ausente" + sep + "x.bat"};
  for (const std::string& nome : nomes) {
    SCOPED_TRACE(nome);
    TRelatoresGravados relatos;
    const std::string arquivo = pasta.Path() + sep + nome;
    const platform::OpenOutcome resultado = ExecutarAguardar(relatos.relatores, arquivo);
    EXPECT_FALSE(resultado.status.has_value());
    EXPECT_TRUE(resultado.error);
    EXPECT_FALSE(resultado.Declined());
    EXPECT_FALSE(resultado.Reason().empty());
    ASSERT_EQ(relatos.log.linhas.size(), 1u);
    EXPECT_EQ(relatos.log.linhas[0], "1 - Executando: " + arquivo);
  }
}
