// The catalogue's listings against a store that misbehaves (tools/fault-server.py over plain HTTP:
// the bucket's name chooses the fault, "-" standing for "/"). Each answer ends in a clear
// failure or a complete catalogue; nothing crashes and memory stays bounded.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "FaultServer.h"
#include "http/Retry.h"
#include "storage/TdmAmazon.h"
#include "update/Armazenamento.h"
#include "update/Catalogo.h"

namespace {

const std::string kErroLista = "Erro ao Carregar Lista!\r\n";

std::string Raiz() { return std::string(TEST_SERVERS_DIR) + "/fault-server-http/www"; }

void GravarNaRaiz(const std::string& pCaminho, const std::string& pConteudo) {
  const std::filesystem::path caminho = Raiz() + "/" + pCaminho;
  std::filesystem::create_directories(caminho.parent_path());
  std::ofstream(caminho, std::ios::binary | std::ios::trunc) << pConteudo;
}

// The store's error documents, as S3 sends them.
class FalhasArmazenamento : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    GravarNaRaiz("erros/interno",
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Error><Code>InternalError</Code>"
                 "<Message>We encountered an internal error.</Message></Error>");
    GravarNaRaiz("erros/lento",
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Error><Code>SlowDown"
                 "</Code><Message>Please reduce your request rate.</Message>"
                 "</Error>");
    GravarNaRaiz("erros/html", "<html><body>502 Bad Gateway</body></html>");
  }

  static TArmazenamentoS3 Modulo(const std::string& pBalde, long pTempoLimiteMs = 20000) {
    TStorageSettings s3 = FaultServerStore(pBalde);
    s3.timeoutMs = pTempoLimiteMs;
    return TArmazenamentoS3(s3);
  }

  // Retries of transient failures, with short waits.
  static void EsperasCurtas(TArmazenamentoS3& pModulo) {
    pModulo.Modulo().S3->Retry.delaysMs = {5};
  }

  // A chain of faults counted apart from every other run of this test.
  static std::string Marcado(const std::string& pBalde) {
    return "tag-f" + std::to_string(getpid()) + "x" + std::to_string(++FContador) + "-" + pBalde;
  }

  static inline int FContador = 0;
};

struct TResultado {
  std::optional<std::vector<std::string>> pastas;  // empty when the listing raised
  std::string erro;
};

TResultado Listar(TArmazenamentoS3& pModulo) {
  TResultado resultado;
  pModulo.Modulo().S3->Retry.delaysMs = {5};
  try {
    resultado.pastas = ListarPastas(pModulo);
  } catch (const std::exception& erro) {
    resultado.erro = erro.what();
  }
  return resultado;
}

TEST_F(FalhasArmazenamento, AnErrorStatusOrAnUnreadableAnswerIsAFailureWithItsStatus) {
  // The service said no, or said nothing readable: never an empty catalogue.
  struct Caso {
    const char* balde;
    const char* causa;  // the start of what follows the list error
  } casos[] = {
      {"status-500-erros-interno", "500 "},
      {"status-503-slow-150-erros-lento", "503 "},
      {"status-502-erros-html", "502 "},
      {"length-300-versions-10-1000", "200 "},
      {"bytes-5000", "200 "},
      {"status-200-erros-html", "200 "},
      {"close-200-nolength-versions-10-1000", "200 "},
  };
  for (const Caso& caso : casos) {
    TArmazenamentoS3 modulo = Modulo(caso.balde);
    TResultado resultado = Listar(modulo);
    EXPECT_FALSE(resultado.pastas.has_value()) << caso.balde;
    EXPECT_EQ(resultado.erro.rfind(kErroLista + caso.causa, 0), 0u)
        << caso.balde << ": " << resultado.erro;
  }
  TArmazenamentoS3 interno = Modulo("status-500-erros-interno");
  const std::string interna = Listar(interno).erro;
  EXPECT_NE(interna.find("(InternalError)"), std::string::npos) << interna;
}

TEST_F(FalhasArmazenamento, ABrokenOrStalledConnectionRaisesTheListError) {
  struct Caso {
    const char* balde;
    long tempoLimiteMs;
  } casos[] = {{"close-300-versions-10-1000", 20000},
               {"close-0-versions-10-1000", 20000},
               {"length-900000-versions-10-1000", 20000},
               {"stall-200-versions-10-1000", 1500},
               {"stall-0-versions-10-1000", 1500}};
  for (const Caso& caso : casos) {
    TArmazenamentoS3 modulo = Modulo(caso.balde, caso.tempoLimiteMs);
    TResultado resultado = Listar(modulo);
    EXPECT_FALSE(resultado.pastas.has_value()) << caso.balde;
    EXPECT_EQ(resultado.erro.rfind(kErroLista, 0), 0u) << caso.balde << ": " << resultado.erro;
    EXPECT_GT(resultado.erro.size(), kErroLista.size() + 5) << caso.balde;
    EXPECT_EQ(resultado.erro.find("faultsSecretKey"), std::string::npos) << caso.balde;
  }
}

TEST_F(FalhasArmazenamento, FiftyThousandVersionsArriveWholeInPagesOrAreRefusedInOne) {
  rusage antes{};
  getrusage(RUSAGE_SELF, &antes);
  // One page of 16 MB is larger than any store sends: refused, memory bounded.
  TArmazenamentoS3 umaPagina = Modulo("versions-50000-50000");
  TResultado resultado = Listar(umaPagina);
  EXPECT_FALSE(resultado.pastas.has_value());
  EXPECT_NE(resultado.erro.find("maior que 2097152 bytes"), std::string::npos) << resultado.erro;
  for (const char* balde : {"versions-50000-1000"}) {
    TArmazenamentoS3 modulo = Modulo(balde);
    const std::vector<std::string> pastas = ListarPastas(modulo);
    ASSERT_EQ(pastas.size(), 100u) << balde;
    EXPECT_EQ(pastas.front(), "000") << balde;
    EXPECT_EQ(pastas.back(), "099") << balde;
    const std::vector<std::string> arquivos = ListarChaves(modulo, "");
    ASSERT_EQ(arquivos.size(), 50000u) << balde;
    EXPECT_EQ(arquivos[0], "000/arquivo00000.exe") << balde;
    EXPECT_EQ(arquivos[49999], "099/arquivo49999.exe") << balde;
    EXPECT_EQ(arquivos[21000], "042/arquivo21000.exe") << balde;
  }
  rusage depois{};
  getrusage(RUSAGE_SELF, &depois);
  // Some tens of MiB for the documents and the lists; a leak per page would show here.
  EXPECT_LT(depois.ru_maxrss - antes.ru_maxrss, 200L * 1024) << "KiB";
}

TEST_F(FalhasArmazenamento, ALaterPageThatFailsNeverPassesForTheWholeCatalogue) {
  // Pages one and two arrive; page three is unreadable. The catalogue is refused, not cut
  // short: a whole-version run must not skip the files that the lost pages held.
  const char* falhas[] = {"every-3-length-300", "every-3-close-300-nolength"};
  for (const char* falha : falhas) {
    const std::string balde = Marcado(std::string(falha) + "-versions-5000-1000");
    TArmazenamentoS3 modulo = Modulo(balde);
    EsperasCurtas(modulo);
    try {
      const std::vector<std::string> arquivos = ListarChaves(modulo, "");
      ADD_FAILURE() << falha << ": " << arquivos.size() << " of 5000 files, no failure";
    } catch (const std::exception& erro) {
      const std::string texto = erro.what();
      EXPECT_EQ(texto.rfind(kErroLista, 0), 0u) << falha << ": " << texto;
    }
  }
}

TEST_F(FalhasArmazenamento, APageCutShortIsFetchedAgainAndTheCatalogueArrivesWhole) {
  // Every third request breaks off mid-body: each such page is asked for again.
  const std::string balde = Marcado("every-3-close-300-versions-5000-1000");
  TArmazenamentoS3 modulo = Modulo(balde);
  EsperasCurtas(modulo);
  std::vector<http::TRetryNotice> avisos;
  modulo.Modulo().S3->Hooks.onRetry = [&](const http::TRetryNotice& aviso) {
    avisos.push_back(aviso);
  };
  const std::vector<std::string> arquivos = ListarChaves(modulo, "");
  EXPECT_EQ(arquivos.size(), 5000u);
  EXPECT_EQ(avisos.size(), 2u);  // requests 3 and 6 of 7
}

}  // namespace
