// Retries, resume and the hooks of the HTTP layer, driven by scripted answers: what is
// retried, what is not, what goes on the wire at a resume, and what lands on disk.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "DigestsConhecidos.h"
#include "FakeTransport.h"
#include "http/Retry.h"
#include "storage/CloudHTTP.h"
#include "transfer/TIdHTTPProgress.h"

namespace fs = std::filesystem;

namespace {

std::string Read(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream content;
  content << file.rdbuf();
  return content.str();
}

std::string Pattern(size_t size, char salt = 0) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 13 + salt) % 251);
  return bytes;
}

const std::string kUrl = "https://user:pw@files.example/v/setup.exe?X-Amz-Signature=abc&a=1";

class Retries : public testing::Test {
 protected:
  void SetUp() override {
    folder =
        fs::temp_directory_path() / ("retries-" + std::to_string(getpid()) + "-" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder);
    fs::create_directories(folder);
    client.Retry.delaysMs = {1, 2, 3};
    client.Hooks.onRetry = [this](const http::TRetryNotice& notice) { notices.push_back(notice); };
    client.Hooks.onRecord = [this](const http::TRequestRecord& record) {
      records.push_back(record);
    };
    client.ProgressBar = {[this](int m) { maximum = m; }, [this](int p) { positions.push_back(p); },
                          [this] { return maximum; }, [this] { ++pumps; }};
  }
  void TearDown() override { fs::remove_all(folder); }

  std::shared_ptr<TFakeTransport> Script(std::vector<TScriptedAnswer> answers) {
    auto fake = std::make_shared<TFakeTransport>(std::move(answers));
    client.Transport = fake;
    return fake;
  }
  std::string Download() {
    try {
      client.DownloadFile(kUrl, (folder / "setup.exe").string());
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }
  size_t FilesInFolder() const {
    return static_cast<size_t>(std::distance(fs::directory_iterator(folder), {}));
  }

  fs::path folder;
  TIdHTTPProgress client;
  std::vector<http::TRetryNotice> notices;
  std::vector<http::TRequestRecord> records;
  int maximum = 0;
  std::vector<int> positions;
  int pumps = 0;
};

TScriptedAnswer Cut(const std::string& body, size_t after, http::THeaders headers) {
  TScriptedAnswer answer = Answer(200, "OK", body, std::move(headers));
  answer.failAfter = after;
  answer.failure = http::TFailure::Reset;
  answer.failureText = "Recv failure: Connection reset by peer";
  return answer;
}

TEST_F(Retries, TransientAnswersAreRetriedOthersAreFinal) {
  struct TCase {
    const char* label;
    TScriptedAnswer first;
    bool retried;
    const char* failure;
  } cases[] = {
      {"503", Answer(503, "Service Unavailable", "busy"), true, "503 Service Unavailable"},
      {"429", Answer(429, "Too Many Requests", ""), true, "429 Too Many Requests"},
      {"500", Answer(500, "Internal Server Error", ""), true, "500 Internal Server Error"},
      {"refused", Failed(http::TFailure::Connect, "Connection refused"), true,
       "Connection refused"},
      {"stall", Failed(http::TFailure::Stall, "Tempo esgotado na leitura"), true,
       "Tempo esgotado na leitura"},
      {"short", Failed(http::TFailure::ShortBody, "transfer closed"), true, "transfer closed"},
      {"404", Answer(404, "Not Found", "gone"), false, "404 Not Found"},
      {"403", Answer(403, "Forbidden", ""), false, "403 Forbidden"},
      {"tls", Failed(http::TFailure::Tls, "SSL certificate problem"), false,
       "SSL certificate problem"},
      {"206 unasked", Answer(206, "Partial Content", "abc"), false, "206 Partial Content"},
  };
  for (const TCase& c : cases) {
    notices.clear();
    auto fake = Script({c.first, Answer(200, "OK", "whole file")});
    std::string failure = Download();
    if (c.retried) {
      EXPECT_EQ(failure, "") << c.label;
      EXPECT_EQ(fake->Requests().size(), 2u) << c.label;
      ASSERT_EQ(notices.size(), 1u) << c.label;
      EXPECT_EQ(notices[0].failure, c.failure) << c.label;
      EXPECT_EQ(notices[0].nextTry, 2) << c.label;
      EXPECT_EQ(notices[0].maxTries, 4) << c.label;
      EXPECT_EQ(Read(folder / "setup.exe"), "whole file") << c.label;
    } else {
      EXPECT_EQ(failure, c.failure) << c.label;
      EXPECT_EQ(fake->Requests().size(), 1u) << c.label;
      EXPECT_TRUE(notices.empty()) << c.label;
      EXPECT_EQ(FilesInFolder(), 0u) << c.label;
    }
    fs::remove_all(folder);
    fs::create_directories(folder);
  }
}

TEST_F(Retries, EveryTryFailingEndsWithTheLastFailureAndNothingOnDisk) {
  auto fake = Script({Answer(503, "Service Unavailable", ""),
                      Failed(http::TFailure::Connect, "Connection refused"),
                      Answer(502, "Bad Gateway", ""), Answer(504, "Gateway Timeout", "")});
  EXPECT_EQ(Download(), "504 Gateway Timeout");
  EXPECT_EQ(fake->Requests().size(), 4u);
  ASSERT_EQ(notices.size(), 3u);
  EXPECT_EQ(notices[2].nextTry, 4);
  EXPECT_EQ(notices[2].failure, "502 Bad Gateway");
  EXPECT_EQ(FilesInFolder(), 0u);
  ASSERT_EQ(records.size(), 4u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(records[i].tryNumber, i + 1);
}

TEST_F(Retries, NoRetryStartsPastTheOverallBound) {
  client.Retry.overallMs = 0;
  auto fake = Script({Answer(503, "Service Unavailable", ""), Answer(200, "OK", "x")});
  EXPECT_EQ(Download(), "503 Service Unavailable");
  EXPECT_EQ(fake->Requests().size(), 1u);
  EXPECT_TRUE(notices.empty());
}

TEST_F(Retries, RetryAfterIsHonouredUpToItsBound) {
  client.Retry.maxRetryAfterMs = 5;
  Script(
      {Answer(503, "Service Unavailable", "", {{"Retry-After", "120"}}), Answer(200, "OK", "x")});
  EXPECT_EQ(Download(), "");
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].delayMs, 5);

  http::TRetryPolicy policy;
  EXPECT_EQ(http::RetryDelayMs(policy, 1, "3"), 3000);
  for (int retry = 1; retry <= 4; ++retry) {
    long delay = http::RetryDelayMs(policy, retry, "");
    long step = policy.delaysMs[std::min(retry, 3) - 1];
    EXPECT_GE(delay, step * 0.8 - 1) << retry;
    EXPECT_LE(delay, step * 1.2 + 1) << retry;
  }
}

TEST_F(Retries, AResetMidBodyResumesWithRangeAndIfRangeAndTheDigestsCoverTheWholeFile) {
  const std::string body = Pattern(10000);
  const http::THeaders validators = {{"ETag", "\"v1\""},
                                     {"Last-Modified", "Tue, 15 Dec 2026 10:00:00 GMT"}};
  TScriptedAnswer rest = Answer(206, "Partial Content", body.substr(4000), validators);
  rest.headers.push_back({"Content-Range", "bytes 4000-9999/10000"});
  auto fake = Script({Cut(body, 4000, validators), rest});
  EXPECT_EQ(Download(), "");
  EXPECT_EQ(Read(folder / "setup.exe"), body);
  EXPECT_EQ(client.LastDigests().sha256, Sha256Hex(body));
  EXPECT_EQ(client.LastDigests().bytes, 10000);
  ASSERT_EQ(fake->Requests().size(), 2u);
  EXPECT_FALSE(fake->HeaderOf(0, "Range"));
  EXPECT_EQ(fake->HeaderOf(1, "Range"), "bytes=4000-");
  EXPECT_EQ(fake->HeaderOf(1, "If-Range"), "\"v1\"");
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].bytesKept, 4000);
  // The bar goes on from where it was, to the whole size.
  EXPECT_EQ(maximum, 10000);
  for (size_t i = 1; i < positions.size(); ++i) EXPECT_LE(positions[i - 1], positions[i]) << i;
  EXPECT_EQ(positions.back(), 10000);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].bytes + records[1].bytes, 10000);
}

// Bytes reach the file in blocks on a thread of their own: a cut in the middle of a block,
// after several whole ones, still resumes from the exact byte that arrived last.
TEST_F(Retries, ACutAfterSeveralBlocksResumesFromTheLastByteReceived) {
  const std::string body = Pattern((5 << 20) + 12345);
  const size_t cut = (3 << 20) + 777;
  const http::THeaders validators = {{"ETag", "\"v1\""}};
  TScriptedAnswer rest = Answer(206, "Partial Content", body.substr(cut), validators);
  rest.headers.push_back({"Content-Range", "bytes " + std::to_string(cut) + "-" +
                                               std::to_string(body.size() - 1) + "/" +
                                               std::to_string(body.size())});
  auto fake = Script({Cut(body, cut, validators), rest});
  client.Digests = TDigestKinds::Sha256;
  EXPECT_EQ(Download(), "");
  EXPECT_TRUE(Read(folder / "setup.exe") == body);
  EXPECT_EQ(client.LastDigests().sha256, Sha256Hex(body));
  ASSERT_EQ(fake->Requests().size(), 2u);
  EXPECT_EQ(fake->HeaderOf(1, "Range"), "bytes=" + std::to_string(cut) + "-");
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].bytesKept, static_cast<int64_t>(cut));
}

#ifdef __linux__
// A file the system refuses to grow (a full disk, a quota; here the process's file size
// limit) fails the download with the system's reason, not retried, and leaves nothing.
TEST_F(Retries, AFileThatCannotBeWrittenFailsWithTheSystemsReasonAndLeavesNothing) {
  for (TDigestKinds kinds : {TDigestKinds::None, TDigestKinds::Sha256}) {
    auto fake = Script({Answer(200, "OK", Pattern(6 << 20)), Answer(200, "OK", "unused")});
    client.Digests = kinds;
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    rlimit limited = before;
    limited.rlim_cur = 2 << 20;
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const std::string failure = Download();
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_NE(failure.find("Não foi possível gravar"), std::string::npos) << failure;
    EXPECT_NE(failure.find("File too large"), std::string::npos) << failure;
    EXPECT_EQ(fake->Requests().size(), 1u);
    EXPECT_EQ(FilesInFolder(), 0u);
    // The support log's record of the try says why it failed.
    ASSERT_FALSE(records.empty());
    EXPECT_NE(records.back().failure.find("File too large"), std::string::npos);
    records.clear();
  }
}
#endif

TEST_F(Retries, AFileChangedBeforeTheResumeLandsWholeAndNew) {
  const std::string old = Pattern(8000, 1);
  const std::string changed = Pattern(9000, 2);
  struct TCase {
    const char* label;
    TScriptedAnswer resume;
  } cases[] = {
      // The server saw that If-Range names another file: the whole new one.
      {"200 instead of 206", Answer(200, "OK", changed, {{"ETag", "\"v2\""}})},
      // A server that answers the range of the new file anyway.
      {"206 of another ETag",
       Answer(206, "Partial Content", changed.substr(3000),
              {{"ETag", "\"v2\""}, {"Content-Range", "bytes 3000-8999/9000"}})},
  };
  for (const TCase& c : cases) {
    notices.clear();
    auto fake = Script({Cut(old, 3000, {{"ETag", "\"v1\""}}), c.resume,
                        Answer(200, "OK", changed, {{"ETag", "\"v2\""}})});
    EXPECT_EQ(Download(), "") << c.label;
    EXPECT_EQ(Read(folder / "setup.exe"), changed) << c.label;
    EXPECT_EQ(client.LastDigests().sha256, Sha256Hex(changed)) << c.label;
  }
}

// A body that ends before the length its answer announced: the resume asks past the end.
// A 416 that gives the kept size as the file's is the whole file; any other restarts it.
TEST_F(Retries, AResumePastTheEndOfAShortBodyKeepsWhatCameOrStartsAgain) {
  const std::string body = Pattern(5000);
  const http::THeaders validator = {{"ETag", "\"v1\""}};
  TScriptedAnswer shortBody = Answer(200, "OK", body, validator);
  shortBody.contentLength = 6000;
  shortBody.failAfter = body.size();
  shortBody.failure = http::TFailure::ShortBody;
  const struct {
    const char* label;
    http::THeaders headers;
    size_t requests;
  } cases[] = {
      {"the kept size", {{"Content-Range", "bytes */5000"}, {"ETag", "\"v1\""}}, 2},
      {"another size", {{"Content-Range", "bytes */7000"}}, 3},
      {"another file", {{"Content-Range", "bytes */5000"}, {"ETag", "\"v2\""}}, 3},
      {"no size", {}, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto fake = Script({shortBody, Answer(416, "Range Not Satisfiable", "<Error/>", c.headers),
                        Answer(200, "OK", body, validator)});
    EXPECT_EQ(Download(), "");
    EXPECT_EQ(Read(folder / "setup.exe"), body);
    EXPECT_EQ(client.LastDigests().sha256, Sha256Hex(body));
    EXPECT_EQ(fake->Requests().size(), c.requests);
    EXPECT_EQ(fake->HeaderOf(1, "Range"), "bytes=5000-");
  }
}

TEST_F(Retries, WithoutAValidatorTheRetryStartsFromZero) {
  const std::string body = Pattern(5000);
  auto fake = Script({Cut(body, 2000, {}), Answer(200, "OK", body)});
  EXPECT_EQ(Download(), "");
  EXPECT_FALSE(fake->HeaderOf(1, "Range"));
  EXPECT_EQ(Read(folder / "setup.exe"), body);
  EXPECT_EQ(client.LastDigests().sha256, Sha256Hex(body));
}

TEST_F(Retries, CancelDuringTheWaitStopsAtOnceAndRemovesThePartialFile) {
  client.Retry.delaysMs = {60000};
  int asked = 0;
  client.Hooks.cancelled = [&] { return notices.size() == 1 && ++asked > 2; };
  auto fake = Script({Cut(Pattern(5000), 2000, {{"ETag", "\"v1\""}})});
  try {
    client.DownloadFile(kUrl, (folder / "setup.exe").string());
    FAIL() << "no exception";
  } catch (const http::ECancelled&) {
  }
  EXPECT_EQ(fake->Requests().size(), 1u);
  EXPECT_EQ(FilesInFolder(), 0u);
}

TEST_F(Retries, RecordsCarryNoCredentialOrSignature) {
  Script({Answer(503, "Service Unavailable", ""), Answer(200, "OK", "abc")});
  EXPECT_EQ(Download(), "");
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].method, "GET");
  EXPECT_EQ(records[0].url, "https://files.example/v/setup.exe?X-Amz-Signature=***&a=1");
  EXPECT_EQ(records[0].status, 503);
  EXPECT_EQ(records[1].status, 200);
  EXPECT_EQ(records[1].bytes, 3);
  EXPECT_EQ(records[1].tryNumber, 2);
  EXPECT_EQ(notices[0].url, records[0].url);
  EXPECT_EQ(http::RedactUrl("http://a.example/x?X-Amz-Credential=AKIA%2F1&Signature=s"),
            "http://a.example/x?X-Amz-Credential=***&Signature=***");
}

// No part of a user or password ever shows, even one typed with "?", "#" or "@" unescaped.
TEST(RedactUrl, AnAddressLosesItsUserInformation) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://user:senha@host/x/a.zip", "https://host/x/a.zip"},
      {"https://user:se#nha@host:8443/a.zip", "https://host:8443/a.zip"},
      {"https://user:se?nha@host/a.zip?token=t", "https://host/a.zip?token=***"},
      {"https://user:se@nha@host", "https://host"},
      {"https://user@host/a@b.zip", "https://host/a@b.zip"},
      {"https://host/pasta/a@b.zip", "https://host/pasta/a@b.zip"},
      {"user:senha@host/a.zip", "host/a.zip"},
  };
  for (const auto& [url, shown] : cases) EXPECT_EQ(http::RedactUrl(url), shown) << url;
}

TEST(StorageRetries, ATransientAnswerIsRetriedAndOnlyTheFinalBodyIsKept) {
  auto fake = std::make_shared<TFakeTransport>(std::vector<TScriptedAnswer>{
      Answer(503, "Service Unavailable", "<Error><Code>SlowDown</Code></Error>"),
      Failed(http::TFailure::Reset, "Connection reset by peer"),
      Answer(200, "OK", "<ListVersionsResult/>")});
  TCloudHTTP connection(fake);
  connection.Retry.delaysMs = {1};
  std::vector<http::TRetryNotice> notices;
  connection.Hooks.onRetry = [&](const http::TRetryNotice& notice) { notices.push_back(notice); };
  EXPECT_EQ(connection.Get("http://b.s3.localhost:1/?versions="), "<ListVersionsResult/>");
  EXPECT_EQ(connection.ResponseCode(), 200);
  EXPECT_EQ(fake->Requests().size(), 3u);
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_EQ(notices[0].failure, "503 Service Unavailable");
  EXPECT_EQ(notices[1].failure, "Connection reset by peer");

  // A refusal is an answer, not a failure to retry.
  auto refusing = std::make_shared<TFakeTransport>(
      std::vector<TScriptedAnswer>{Answer(403, "Forbidden", "<Error/>")});
  TCloudHTTP refused(refusing);
  EXPECT_EQ(refused.Get("http://b.s3.localhost:1/?versions="), "<Error/>");
  EXPECT_EQ(refusing->Requests().size(), 1u);
}

}  // namespace
