// The digests of a body handed over in pieces of any size, across the blocks their threads
// take, equal the digests of the whole; a restart forgets every byte seen.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>

#include "transfer/DownloadDigests.h"

namespace {

std::string Hex(const EVP_MD* aDigest, const std::string& aBytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(aBytes.data(), aBytes.size(), digest, &size, aDigest, nullptr);
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < size; ++i) {
    text += kHex[digest[i] >> 4];
    text += kHex[digest[i] & 15];
  }
  return text;
}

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
    EXPECT_EQ(digests.Current().md5, Hex(EVP_md5(), body.substr(0, body.size() / 2)));
    Feed(digests, body.substr(body.size() / 2), piece);
    const TDownloadDigests whole = digests.Current();
    EXPECT_EQ(whole.bytes, static_cast<int64_t>(body.size()));
    EXPECT_EQ(whole.md5, Hex(EVP_md5(), body));
    EXPECT_EQ(whole.sha256, Hex(EVP_sha256(), body));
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
