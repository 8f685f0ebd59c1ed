// The digests of a body handed over in pieces of any size, across the blocks their threads
// take, equal the digests of the whole; a restart forgets every byte seen; the threads give
// way to the one that feeds them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifdef __linux__
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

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

// Far more bytes than the digests may hold queued, so their blocks come back and are filled
// again; a restart in the middle of a block leaves nothing of it behind.
TEST(DownloadDigests, BlocksFilledAgainCarryOnlyTheirNewBytes) {
  std::string body;
  for (int i = 0; i < (41 << 20) + 777; ++i) body += static_cast<char>(i * 7 + (i >> 12));
  TStreamDigests digests(TDigestKinds::Md5AndSha256);
  Feed(digests, body.substr(0, (20 << 20) + 4321), 16384);
  digests.Reset();
  Feed(digests, body, 16384);
  const TDownloadDigests whole = digests.Current();
  EXPECT_EQ(whole.bytes, static_cast<int64_t>(body.size()));
  EXPECT_EQ(whole.md5, Md5Hex(body));
  EXPECT_EQ(whole.sha256, Sha256Hex(body));
}

#ifdef __linux__
namespace {

// The nice values of this process's threads, from /proc.
std::vector<int> ThreadNiceValues() {
  std::vector<int> values;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream stat(task.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // Fields after the command's closing parenthesis; nice is the 19th of the line.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 19 && fields >> field; ++i) {
    }
    values.push_back(std::stoi(field));
  }
  return values;
}

}  // namespace

// The digests' threads give way to the thread that receives the body; that thread, and the
// rest of the program, keep their priority.
TEST(DownloadDigests, DigestThreadsYieldToTheReceivingThread) {
  const int before = getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
  if (before >= 9) GTEST_SKIP() << "the test already runs at nice " << before;
  const int lowered = before + 10;
  TStreamDigests digests(TDigestKinds::Md5AndSha256);
  digests.Update("abc", 3);
  std::vector<int> values;
  for (int tries = 0; tries < 200; ++tries) {
    values = ThreadNiceValues();
    if (std::count(values.begin(), values.end(), lowered) == 2) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(std::count(values.begin(), values.end(), lowered), 2);
  EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid))), before);
}
#endif
