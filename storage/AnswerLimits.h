#pragma once
#include <cstddef>
#include <cstdint>

// Answers kept in memory end here, far above any real one: the manifest and its signature,
// a listing page (at most 1000 entries), the store's error document. Past it the request
// stops and fails; memory stays bounded whatever the store sends.
inline constexpr std::int64_t kMaxAnswerInMemory = 16 << 20;
inline constexpr std::int64_t kMaxListingPage = 2 << 20;
inline constexpr std::int64_t kMaxErrorBody = 64 << 10;

// A listing page holds at most this many entries (what S3 sends unasked), and no real bucket
// of this program nears this many pages: past either, a listing is refused.
inline constexpr int kMaxListingPageEntries = 1000;
inline constexpr int kMaxListingPages = 10000;
// Entries a whole listing may keep: a real bucket of this program holds a few thousand
// versions, and at this count a listing still fits well under 100 MiB.
inline constexpr std::size_t kMaxListingEntries = 100000;
