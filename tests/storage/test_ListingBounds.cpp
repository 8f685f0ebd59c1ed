// Listings that never end, from tools/fault-server.py over plain HTTP (the bucket's name
// chooses the answer, "-" standing for "/"): each stops with an error instead of asking
// for ever.
#include <gtest/gtest.h>

#include "FaultServer.h"
#include "storage/TdmAmazon.h"

namespace {

TStorageSettings FaultStore(const std::string& bucket) { return FaultServerStore(bucket); }

struct TEndless {
  const char* bucket;
  int pageBound;
  EIncompleteListing::TReason reason;
  int pagesRead;
  const char* inCause;
};

TEST(ListingBounds, EndlessListingsStopWithAnError) {
  using TReason = EIncompleteListing::TReason;
  const TEndless cases[] = {
      {"endless-2", 100000, TReason::MarkerRepeated, 3,
       "página 3 volta ao marcador key-marker \"m1\""},
      {"endless-1", 100000, TReason::MarkerRepeated, 2,
       "página 2 volta ao marcador key-marker \"m0\""},
      {"endlessempty", 100000, TReason::EmptyPage, 1, "página 1 truncada e vazia"},
      {"endless-0", 40, TReason::TooManyPages, 40, "mais de 40 páginas"},
  };
  for (const TEndless& c : cases) {
    TdmAmazon modulo(FaultStore(c.bucket));
    modulo.LimitePaginasListagem = c.pageBound;
    try {
      modulo.FolderList();
      ADD_FAILURE() << c.bucket << ": no exception";
    } catch (const EIncompleteListing& error) {
      EXPECT_EQ(error.Reason(), c.reason) << c.bucket;
      EXPECT_EQ(error.PagesRead(), c.pagesRead) << c.bucket;
      EXPECT_NE(std::string(error.what()).find(c.inCause), std::string::npos)
          << c.bucket << ": " << error.what();
    }
  }
}

// The release's plain listing of the latest keys stops the same way.
TEST(ListingBounds, EndlessKeyListingsStopWithAnError) {
  using TReason = EIncompleteListing::TReason;
  const TEndless cases[] = {
      {"endlessempty", 100000, TReason::EmptyPage, 1, "página 1 truncada e vazia"},
      {"endless-0", 40, TReason::TooManyPages, 40, "mais de 40 páginas"},
  };
  for (const TEndless& c : cases) {
    TdmAmazon modulo(FaultStore(c.bucket));
    modulo.LimitePaginasListagem = c.pageBound;
    try {
      modulo.ListarObjetos("");
      ADD_FAILURE() << c.bucket << ": no exception";
    } catch (const EIncompleteListing& error) {
      EXPECT_EQ(error.Reason(), c.reason) << c.bucket;
      EXPECT_EQ(error.PagesRead(), c.pagesRead) << c.bucket;
      EXPECT_NE(std::string(error.what()).find(c.inCause), std::string::npos)
          << c.bucket << ": " << error.what();
    }
  }
}

}  // namespace
