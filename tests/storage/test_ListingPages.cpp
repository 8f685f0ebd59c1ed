// The one walk over a listing's pages against pages made in memory: every bound stops a
// misbehaving store with its reason, and each page is asked for after the marker the page
// before it gave.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "storage/AnswerLimits.h"
#include "storage/ListingPages.h"
#include "storage/StorageErrors.h"

namespace {

using TReason = EIncompleteListing::TReason;

TListingMarker Marker(const std::string& key) { return {{{"marker", key}}}; }

// A page of the fake: truncated or not, its entries, the marker it names ("" for none).
struct TFakePage {
  bool truncated;
  std::size_t entries;
  std::string next;
  bool done = false;
};

// The fake's pages in order; past the last one, `endless` pages with fresh markers.
struct TCase {
  const char* name;
  std::vector<TFakePage> pages;
  bool endless;
  int pageLimit;
  std::optional<TReason> reason;  // none: the listing ends well
  int pagesRead;                  // pages asked for, or the error's count
  const char* inCause;
};

TFakePage Full(const std::string& next) { return {true, 1000, next}; }

const std::vector<TCase>& Cases() {
  static const std::vector<TCase> cases = {
      {"one page", {{false, 3, ""}}, false, 100, std::nullopt, 1, ""},
      {"three pages",
       {{true, 2, "a"}, {true, 2, "b"}, {false, 1, ""}},
       false,
       100,
       std::nullopt,
       3,
       ""},
      {"an empty last page", {{true, 2, "a"}, {false, 0, ""}}, false, 100, std::nullopt, 2, ""},
      {"the caller has all it wants",
       {{true, 2, "a"}, {true, 2, "b", true}},
       false,
       100,
       std::nullopt,
       2,
       ""},
      {"exactly the page bound",
       {{true, 1, "a"}, {true, 1, "b"}, {false, 1, ""}},
       false,
       3,
       std::nullopt,
       3,
       ""},
      {"one page past the bound", {}, true, 3, TReason::TooManyPages, 3, "mais de 3 páginas"},
      {"truncated and empty",
       {{true, 2, "a"}, {true, 0, "b"}},
       false,
       100,
       TReason::EmptyPage,
       2,
       "página 2 truncada e vazia"},
      {"no next marker",
       {{true, 2, ""}},
       false,
       100,
       TReason::NoNextMarker,
       1,
       "página 1 truncada sem dizer onde começa a próxima"},
      {"a marker that comes back",
       {{true, 1, "a"}, {true, 1, "b"}, {true, 1, "a"}},
       false,
       100,
       TReason::MarkerRepeated,
       3,
       "página 3 volta ao marcador marker \"a\""},
      {"the same marker twice",
       {{true, 1, "a"}, {true, 1, "a"}},
       false,
       100,
       TReason::MarkerRepeated,
       2,
       "página 2 volta ao marcador marker \"a\""},
      {"more entries than a listing keeps",
       {},
       true,
       kMaxListingPages,
       TReason::TooManyEntries,
       static_cast<int>(kMaxListingEntries / 1000 + 1),
       "mais de 100000 entradas"},
  };
  return cases;
}

TEST(ListingPages, EveryBoundStopsTheWalk) {
  for (const TCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    int asked = 0;
    std::string expectedAfter;  // the marker the page before named
    std::optional<EIncompleteListing> failure;
    try {
      ReadListingPages(c.pageLimit, [&](int page, const TListingMarker& after) {
        EXPECT_EQ(page, ++asked);
        EXPECT_EQ(after.Empty(), page == 1);
        if (page > 1) EXPECT_EQ(after.Description(), Marker(expectedAfter).Description());
        const std::size_t index = static_cast<std::size_t>(page - 1);
        const TFakePage fake =
            index < c.pages.size() ? c.pages[index] : Full("fresh" + std::to_string(page));
        expectedAfter = fake.next;
        TListingPage read{fake.truncated, fake.entries, {}, fake.done};
        if (!fake.next.empty()) read.Next = Marker(fake.next);
        return read;
      });
    } catch (const EIncompleteListing& error) {
      failure = error;
    }
    ASSERT_EQ(failure.has_value(), c.reason.has_value()) << (failure ? failure->what() : "");
    if (!failure) {
      EXPECT_EQ(asked, c.pagesRead);
      continue;
    }
    EXPECT_EQ(failure->Reason(), *c.reason);
    EXPECT_EQ(failure->PagesRead(), c.pagesRead);
    EXPECT_EQ(std::string(failure->what()), c.inCause);
  }
}

// A failure of the page reader is the caller's: it passes through as it was raised.
TEST(ListingPages, TheReadersFailurePassesThrough) {
  EXPECT_THROW(ReadListingPages(10,
                                [](int page, const TListingMarker&) -> TListingPage {
                                  if (page == 2) throw EStorageError(503, "", "", "x");
                                  return {true, 1, Marker("a")};
                                }),
               EStorageError);
}

}  // namespace
