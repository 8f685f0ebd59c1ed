#pragma once
// The one walk over a listing's pages, with every bound a listing has: S3 hands a listing out
// a page at a time, and a store that misbehaves (a marker that goes round, truncated pages
// that add nothing, pages without end) must end in an error, never in a loop or a partial
// catalogue.
#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// The query parameters that ask for the page after another ("marker", or "key-marker" and
// "version-id-marker"); empty for the first page.
struct TListingMarker {
  std::vector<std::pair<std::string, std::string>> Parameters;

  bool Empty() const { return Parameters.empty(); }
  bool operator<(const TListingMarker& other) const { return Parameters < other.Parameters; }
  // key-marker "a", version-id-marker "b"
  std::string Description() const;
};

// What one page brought.
struct TListingPage {
  bool IsTruncated = false;
  // Entries on the page, delete markers included: they count towards the listing's bound.
  std::size_t Entries = 0;
  // Where the next page starts; empty when the page names no place.
  TListingMarker Next;
  // The caller has all it wants: no further page is asked for.
  bool Done = false;
};

// Calls readPage(page number from 1, the marker of the page before it) until a page is not
// truncated or is Done. Raises EIncompleteListing when there would be more than pageLimit
// pages, when a truncated page has no entries or no next marker, when a marker comes back,
// or when the pages hold more than kMaxListingEntries entries. Its texts are causes, in the
// operator's language; what readPage raises passes through.
void ReadListingPages(int pageLimit,
                      const std::function<TListingPage(int, const TListingMarker&)>& readPage);
