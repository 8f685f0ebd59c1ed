// The digests of a body handed over in pieces of any size, across the blocks their threads
// take, equal the digests of the whole; a restart forgets every byte seen.
#include <gtest/gtest.h>

#include <string>

#include "DigestsConhecidos.h"
#include "digest/DownloadDigests.h"

namespace {

void Feed(TStreamDigests& aDigests, const std::string& aBytes, size_t aPiece) {
  for (size_t at = 0; at < aBytes.size(); at += aPiece)
    aDigests.Update(aBytes.data() + at, std::min(aPiece, aBytes.size() - at));
}

}  // namespace

TEST(DownloadDigests, PiecesOfAnySizeGiveTheDigestsOfTheWhole) {
  std::string body;
  for (int i = 0; i < (7 << 19) + 123; ++i) body += static_cast<char>(i * 31 + (i >> 9));
  for (size_t piece : {size_t{1} << 14, size_t{1000003}, body.size()}) {
    SCOPED_TRACE(piece);
    TStreamDigests digests;
    Feed(digests, body.substr(0, body.size() / 2), piece);
    // A look half-way leaves the digests able to go on.
    EXPECT_EQ(digests.Current().md5, Md5Hex(body.substr(0, body.size() / 2)));
    Feed(digests, body.substr(body.size() / 2), piece);
    const TDownloadDigests whole = digests.Current();
    EXPECT_EQ(whole.bytes, static_cast<int64_t>(body.size()));
    EXPECT_EQ(whole.md5, Md5Hex(body));
    EXPECT_EQ(whole.sha256, Sha256Hex(body));
  }
}

TEST(DownloadDigests, ARestartForgetsWhatCameBefore) {
  TStreamDigests digests;
  Feed(digests, std::string(3 << 20, 'x'), 4096);
  digests.Reset();
  digests.Update("abc", 3);
  const TDownloadDigests abc = digests.Current();
  EXPECT_EQ(abc.bytes, 3);
  EXPECT_EQ(abc.md5, "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(abc.sha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  const TDownloadDigests none = TStreamDigests().Current();
  EXPECT_EQ(none.md5, "d41d8cd98f00b204e9800998ecf8427e");
}

// Each kind computes what it names and nothing else; the byte count is always kept.
TEST(DownloadDigests, EachKindComputesOnlyItsDigests) {
  const std::string body(5 << 20, 'z');
  const struct {
    TDigestKinds kinds;
    bool md5, sha256;
  } cases[] = {{TDigestKinds::None, false, false},
               {TDigestKinds::Md5, true, false},
               {TDigestKinds::Sha256, false, true},
               {TDigestKinds::Md5AndSha256, true, true}};
  for (const auto& c : cases) {
    TStreamDigests digests(c.kinds);
    Feed(digests, body, 1 << 16);
    const TDownloadDigests got = digests.Current();
    EXPECT_EQ(got.bytes, static_cast<int64_t>(body.size()));
    EXPECT_EQ(got.md5, c.md5 ? Md5Hex(body) : "");
    EXPECT_EQ(got.sha256, c.sha256 ? Sha256Hex(body) : "");
  }
}
