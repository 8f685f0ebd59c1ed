/*
 * Walks a paged listing by calling the caller's readPage, passing each page's next marker to the
 * following call. The caller collects the entries itself; the walk sees only counts, flags and
 * markers, and either returns at the end of the listing or throws EIncompleteListing.
 */
#include "storage/ListingPages.h"

#include <set>

#include "storage/AnswerLimits.h"
#include "storage/StorageErrors.h"

std::string TListingMarker::Description() const {
  std::string text;
  for (const auto& [name, value] : Parameters)
    text += (text.empty() ? "" : ", ") + name + " \"" + value + "\"";
  return text;
}

namespace {

using TReason = EIncompleteListing::TReason;

std::string Page(int page) { return "página " + std::to_string(page); }

// A page whose marker no earlier page gave, or the refusal.
void RefuseRepeatedMarker(std::set<TListingMarker>& seen, const TListingMarker& next, int page) {
  // The set holds the markers of all earlier pages, so a cycle A, B, A is caught as well as an
  // immediate repeat.
  if (!seen.insert(next).second)
    throw EIncompleteListing(TReason::MarkerRepeated, page,
                             Page(page) + " volta ao marcador " + next.Description());
}

}  // namespace

void ReadListingPages(int pageLimit,
                      const std::function<TListingPage(int, const TListingMarker&)>& readPage) {
  std::set<TListingMarker> seen;
  std::size_t entries = 0;
  TListingMarker after;
  for (int page = 1;; ++page) {
    // Checked before reading: with a limit of 3, the fourth turn throws and reports 3 pages read.
    if (page > pageLimit)
      throw EIncompleteListing(TReason::TooManyPages, page - 1,
                               "mais de " + std::to_string(pageLimit) + " páginas");
    TListingPage read = readPage(page, after);
    if (read.IsTruncated && read.Entries == 0 && !read.Done)
      throw EIncompleteListing(TReason::EmptyPage, page, Page(page) + " truncada e vazia");
    entries += read.Entries;
    if (entries > kMaxListingEntries)
      throw EIncompleteListing(TReason::TooManyEntries, page,
                               "mais de " + std::to_string(kMaxListingEntries) + " entradas");
    // Comes before the marker checks, because a last or Done page needs no next marker.
    if (!read.IsTruncated || read.Done) return;
    if (read.Next.Empty())
      throw EIncompleteListing(TReason::NoNextMarker, page,
                               Page(page) + " truncada sem dizer onde começa a próxima");
    RefuseRepeatedMarker(seen, read.Next, page);
    after = std::move(read.Next);
  }
}
