// The storage module against a store that misbehaves (tools/fault-server.py over plain HTTP:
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

#include "storage/TdmAmazon.h"

namespace {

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

  static TdmAmazon Modulo(const std::string& pBalde, long pTempoLimiteMs = 20000) {
    TStorageSettings s3;
    s3.serviceDomain = ".localhost:" + std::to_string(FAULT_SERVER_HTTP_PORT);
    s3.bucket = pBalde;
    s3.accessKeyId = "FAULTSACCESSKEY00001";
    s3.secretAccessKey = "faultsSecretKey000000000000000000000000/+";
    s3.protocol = "http";
    s3.timeoutMs = pTempoLimiteMs;
    return TdmAmazon(s3);
  }

  // Retries of transient failures, with short waits.
  static void EsperasCurtas(TdmAmazon& pModulo) { pModulo.S3->Retry.delaysMs = {5}; }

  // A chain of faults counted apart from every other run of this test.
  static std::string Marcado(const std::string& pBalde) {
    return "tag-f" + std::to_string(getpid()) + "x" + std::to_string(++FContador) + "-" + pBalde;
  }

  static inline int FContador = 0;
};

struct TResultado {
  std::optional<std::vector<std::string>> pastas;  // empty when the listing raised
  std::string erro;
  int status = -1;  // of the storage error
};

TResultado Listar(TdmAmazon& pModulo) {
  TResultado resultado;
  pModulo.S3->Retry.delaysMs = {5};
  try {
    resultado.pastas = pModulo.FolderList();
  } catch (const EStorageError& erro) {
    resultado.erro = erro.what();
    resultado.status = erro.StatusCode();
  }
  return resultado;
}

TEST_F(FalhasArmazenamento, AnErrorStatusOrAnUnreadableAnswerRaisesItsCause) {
  // The service said no, or said nothing readable: never an empty catalogue.
  struct Caso {
    const char* balde;
    int status;
    const char* causa;
  } casos[] = {
      {"status-500-erros-interno", 500, "500 Internal Server Error (InternalError)"},
      {"status-503-slow-150-erros-lento", 503, "503 Service Unavailable (SlowDown)"},
      {"status-502-erros-html", 502, "502 Bad Gateway"},
      {"length-300-versions-10-1000", 200, "200 OK: the answer is not a version listing"},
      {"bytes-5000", 200, "200 OK: the answer is not a version listing"},
      {"status-200-erros-html", 200, "200 OK: the answer is not a version listing"},
      {"close-200-nolength-versions-10-1000", 200, "200 OK: the answer is not a version listing"},
  };
  for (const Caso& caso : casos) {
    TdmAmazon modulo = Modulo(caso.balde);
    TResultado resultado = Listar(modulo);
    EXPECT_FALSE(resultado.pastas.has_value()) << caso.balde;
    EXPECT_EQ(resultado.status, caso.status) << caso.balde;
    EXPECT_EQ(resultado.erro, caso.causa) << caso.balde;
  }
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
    TdmAmazon modulo = Modulo(caso.balde, caso.tempoLimiteMs);
    TResultado resultado = Listar(modulo);
    EXPECT_FALSE(resultado.pastas.has_value()) << caso.balde;
    EXPECT_EQ(resultado.status, 0) << caso.balde << ": " << resultado.erro;
    EXPECT_GT(resultado.erro.size(), 5u) << caso.balde;
    EXPECT_EQ(resultado.erro.find("faultsSecretKey"), std::string::npos) << caso.balde;
  }
}

TEST_F(FalhasArmazenamento, FiftyThousandVersionsArriveWholeInPagesOrInOne) {
  rusage antes{};
  getrusage(RUSAGE_SELF, &antes);
  for (const char* balde : {"versions-50000-1000", "versions-50000-50000"}) {
    TdmAmazon modulo = Modulo(balde);
    const std::vector<std::string> pastas = modulo.FolderList();
    ASSERT_EQ(pastas.size(), 100u) << balde;
    EXPECT_EQ(pastas.front(), "000") << balde;
    EXPECT_EQ(pastas.back(), "099") << balde;
    const std::vector<std::string> arquivos = modulo.FileList("");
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
    TdmAmazon modulo = Modulo(balde);
    EsperasCurtas(modulo);
    try {
      const std::vector<std::string> arquivos = modulo.FileList("");
      ADD_FAILURE() << falha << ": " << arquivos.size() << " of 5000 files, no failure";
    } catch (const EIncompleteListing& erro) {
      EXPECT_EQ(erro.Reason(), EIncompleteListing::TReason::PageFailed) << falha;
      EXPECT_EQ(erro.PagesRead(), 2) << falha << ": " << erro.what();
      EXPECT_EQ(std::string(erro.what()).rfind("page 3: ", 0), 0u) << falha << ": " << erro.what();
    }
  }
}

TEST_F(FalhasArmazenamento, APageCutShortIsFetchedAgainAndTheCatalogueArrivesWhole) {
  // Every third request breaks off mid-body: each such page is asked for again.
  const std::string balde = Marcado("every-3-close-300-versions-5000-1000");
  TdmAmazon modulo = Modulo(balde);
  EsperasCurtas(modulo);
  std::vector<http::TRetryNotice> avisos;
  modulo.S3->Hooks.onRetry = [&](const http::TRetryNotice& aviso) { avisos.push_back(aviso); };
  const std::vector<std::string> arquivos = modulo.FileList("");
  EXPECT_EQ(arquivos.size(), 5000u);
  EXPECT_EQ(avisos.size(), 2u);  // requests 3 and 6 of 7
}

}  // namespace
