// A store that sends without end (tools/fault-server.py over plain HTTP: the bucket's name
// chooses the answer, "-" standing for "/"): huge listing pages, manifests and error
// documents, listings whose pages never end. Each case runs in a child process, so its peak
// memory is its own: every one ends in a clear failure, well under 100 MiB.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <sstream>
#include <string>

#include "FaultServer.h"
#include "storage/TdmAmazon.h"
#include "update/Armazenamento.h"
#include "update/Catalogo.h"

namespace {

constexpr long kMemoriaMaximaKiB = 100L * 1024;
constexpr const char* kCentoESessentaMiB = "167772160";

TStorageSettings Loja(const std::string& pBalde) { return FaultServerStore(pBalde); }

struct TFilho {
  bool passou = false;  // the case ended as expected, in time
  long picoKiB = 0;
};

// The failure text of pOperacao, or "no failure".
std::string Falha(const std::function<void()>& pOperacao) {
  try {
    pOperacao();
  } catch (const std::exception& falha) {
    return falha.what();
  }
  return "no failure";
}

// Runs pOperacao in a child process, which must fail with a text holding pCausa within two
// minutes (a listing that never ends is killed then).
TFilho NoFilho(const std::function<void()>& pOperacao, const std::string& pCausa) {
  std::fflush(nullptr);
  const pid_t filho = fork();
  if (filho == 0) {
    alarm(120);
    const std::string texto = Falha(pOperacao);
    const bool esperada = texto.find(pCausa) != std::string::npos;
    if (!esperada) std::fprintf(stderr, "expected \"%s\" in: %s\n", pCausa.c_str(), texto.c_str());
    std::fflush(nullptr);
    _exit(esperada ? 0 : 1);
  }
  int status = 0;
  rusage uso{};
  wait4(filho, &status, 0, &uso);
  return {WIFEXITED(status) && WEXITSTATUS(status) == 0, uso.ru_maxrss};
}

struct TCaso {
  std::string balde;
  std::function<void(TArmazenamentoS3&)> operacao;
  std::string causa;
};

void ListarPastasDe(TArmazenamentoS3& pLoja) { ListarPastas(pLoja); }
void BaixarManifesto(TArmazenamentoS3& pLoja) { pLoja.Release().Baixar("manifest.json"); }
void BaixarAssinatura(TArmazenamentoS3& pLoja) { pLoja.Release().Baixar("manifest.json.sig"); }
void ListarRelease(TArmazenamentoS3& pLoja) { pLoja.Release().Listar("20.1/"); }

TEST(RespostasLimitadas, AHugeAnswerIsRefusedWithoutGrowingMemory) {
  const std::string enorme = std::string("huge-") + kCentoESessentaMiB;
  const TCaso casos[] = {
      {enorme, ListarPastasDe, "maior que 2097152 bytes"},
      {"nolength-" + enorme, ListarPastasDe, "maior que 2097152 bytes"},
      {"status-403-nolength-" + enorme, ListarPastasDe, "maior que 65536 bytes"},
      {enorme, ListarRelease, "maior que 2097152 bytes"},
      {enorme, BaixarManifesto, "maior que 16777216 bytes"},
      {"nolength-" + enorme, BaixarAssinatura, "maior que 16777216 bytes"},
      {"status-404-nolength-" + enorme, BaixarManifesto, "maior que 65536 bytes"},
      {"status-403-" + enorme, BaixarManifesto, "maior que 65536 bytes"},
  };
  for (const TCaso& caso : casos) {
    const TFilho filho = NoFilho(
        [&] {
          TArmazenamentoS3 loja(Loja(caso.balde));
          caso.operacao(loja);
        },
        caso.causa);
    EXPECT_TRUE(filho.passou) << caso.balde;
    EXPECT_LT(filho.picoKiB, kMemoriaMaximaKiB) << caso.balde << ": KiB";
  }
}

TEST(RespostasLimitadas, APageWithMoreEntriesThanAnyStoreSendsIsRefused) {
  // 50 000 versions in one page of 16 MB: S3 sends at most 1000 a page.
  const TFilho filho = NoFilho(
      [] {
        TArmazenamentoS3 loja(Loja("versions-50000-5000"));
        ListarPastas(loja);
      },
      "a página tem mais de 1000 entradas");
  EXPECT_TRUE(filho.passou);
}

TEST(RespostasLimitadas, TheReleaseListingStopsWhenItsPagesNeverEnd) {
  const struct {
    const char* balde;
    const char* causa;
  } casos[] = {
      {"endless-1", "página 2 volta ao marcador marker \"endless/k0\""},
      {"endless-3", "página 4 volta ao marcador marker \"endless/k0\""},
      {"endlessempty", "página 1 truncada e vazia"},
      {"endless-0", "mais de 10000 páginas"},
  };
  for (const auto& caso : casos) {
    const TFilho filho = NoFilho(
        [&] {
          TArmazenamentoS3 loja(Loja(caso.balde));
          ListarRelease(loja);
        },
        caso.causa);
    EXPECT_TRUE(filho.passou) << caso.balde;
  }
}

TEST(RespostasLimitadas, TheCatalogueStopsPastTenThousandPages) {
  const TFilho filho = NoFilho(
      [] {
        TdmAmazon modulo(Loja("endless-0"));
        modulo.FolderList();
      },
      "mais de 10000 páginas");
  EXPECT_TRUE(filho.passou);
}

// Full pages fill memory long before the page bound: the entries a listing keeps are
// bounded too.
TEST(RespostasLimitadas, ListingsOfFullPagesStopPastTheEntryBound) {
  const TFilho catalogo = NoFilho(
      [] {
        TdmAmazon modulo(Loja("endlessfull"));
        modulo.FolderList();
      },
      "mais de 100000 entradas");
  EXPECT_TRUE(catalogo.passou);
  EXPECT_LT(catalogo.picoKiB, kMemoriaMaximaKiB);
  const TFilho release = NoFilho(
      [] {
        TArmazenamentoS3 loja(Loja("endlessfull"));
        ListarRelease(loja);
      },
      "mais de 100000 entradas");
  EXPECT_TRUE(release.passou);
  EXPECT_LT(release.picoKiB, kMemoriaMaximaKiB);
}

TEST(RespostasLimitadas, AnErrorAnswerNeverBecomesTheObject) {
  for (const char* balde : {"status-403-huge-100", "status-302-huge-100", "status-500-huge-100"}) {
    TdmAmazon modulo(Loja(balde));
    modulo.S3->Retry.delaysMs = {1};
    std::ostringstream destino;
    TCloudResponseInfo resposta;
    EXPECT_FALSE(modulo.S3->GetObject(balde, "", destino, &resposta)) << balde;
    EXPECT_EQ(std::to_string(resposta.StatusCode), std::string(balde).substr(7, 3)) << balde;
    EXPECT_EQ(destino.str(), "") << balde;
  }
}

}  // namespace
