// Downloads against the real nginx and the fault server, both over TLS.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "DigestsConhecidos.h"
#include "Nginx.h"
#include "Proxy.h"
#include "transfer/TIdHTTPProgress.h"

namespace fs = std::filesystem;

namespace {

std::string FaultUrl(const std::string& path) {
  return "https://localhost:" + std::to_string(FAULT_SERVER_PORT) + path;
}

std::string Bytes(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 4096) % 256);
  return bytes;
}

std::string Read(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream content;
  content << file.rdbuf();
  return content.str();
}

struct TRecordedBar {
  int maximum = 100;
  std::vector<int> positions;
  int pumps = 0;

  TProgressBarSink Sink() {
    return {[this](int m) { maximum = m; }, [this](int p) { positions.push_back(p); },
            [this] { return maximum; }, [this] { ++pumps; }};
  }
};

class DownloadFileTest : public testing::Test {
 protected:
  void SetUp() override {
    name = testing::UnitTest::GetInstance()->current_test_info()->name();
    folder = fs::temp_directory_path() / ("transfer-" + std::to_string(getpid()) + "-" + name);
    fs::remove_all(folder);
    fs::create_directories(folder);
    client.IOHndl.SSLOptions.RootCertFile = nginx::CaFile();
    client.ProgressBar = bar.Sink();
    client.Retry.delaysMs = {10, 20, 30};
    client.Hooks.onRetry = [this](const http::TRetryNotice& notice) { notices.push_back(notice); };
    client.Hooks.onRecord = [this](const http::TRequestRecord& record) {
      records.push_back(record);
    };
  }
  void TearDown() override { fs::remove_all(folder); }

  // Where this test's files lie on the servers.
  std::string Served(const std::string& file) { return "transfer/" + name + "/" + file; }
  std::string Failure(const std::string& url, const fs::path& destination) {
    try {
      client.DownloadFile(url, destination.string());
    } catch (const std::runtime_error& e) {
      return e.what();
    }
    return "no failure";
  }
  std::vector<std::string> FilesInFolder() const {
    std::vector<std::string> names;
    for (auto& entry : fs::recursive_directory_iterator(folder))
      if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
    return names;
  }

  // A fault chain counted apart from every other test and run (see /tag/ and /first/).
  std::string Chain(const std::string& faults) {
    return "/tag/" + name + std::to_string(getpid()) + faults;
  }
  int64_t BytesFetched() const {
    int64_t bytes = 0;
    for (const auto& record : records) bytes += record.bytes;
    return bytes;
  }

  std::string name;
  fs::path folder;
  TRecordedBar bar;
  TIdHTTPProgress client;
  std::vector<http::TRetryNotice> notices;
  std::vector<http::TRequestRecord> records;
};

TEST_F(DownloadFileTest, MultiMegabyteFileMovesTheBarSeveralTimesAndEndsFull) {
  const std::string body = Bytes(6 * 1024 * 1024 + 17);
  nginx::PutFile(Served("grande.bin"), body);
  client.PumpInterval = 0;  // every loop: the moves do not depend on timing
  client.DownloadFile(nginx::BaseUrl() + "/" + Served("grande.bin"),
                      (folder / "grande.bin").string());

  EXPECT_EQ(Read(folder / "grande.bin"), body);
  EXPECT_EQ(bar.maximum, static_cast<int>(body.size()));
  ASSERT_GE(bar.positions.size(), 4u);
  EXPECT_EQ(bar.positions.front(), 0);
  EXPECT_EQ(bar.positions.back(), bar.maximum);
  int distinctMoves = 0;
  for (size_t i = 1; i + 1 < bar.positions.size(); ++i) {
    EXPECT_LE(bar.positions[i - 1], bar.positions[i]);
    if (bar.positions[i] > 0 && bar.positions[i] < bar.maximum) ++distinctMoves;
  }
  EXPECT_GE(distinctMoves, 2);
  EXPECT_GT(bar.pumps, 0);
  EXPECT_EQ(client.BytesToTransfer(), 0);
  EXPECT_EQ(FilesInFolder(), std::vector<std::string>{"grande.bin"});
}

TEST_F(DownloadFileTest, CreatesTheDestinationFoldersAndReplacesAnExistingFile) {
  nginx::PutFile(Served("novo.txt"), "new contents");
  fs::path destination = folder / "a" / "b" / "novo.txt";
  client.DownloadFile(nginx::BaseUrl() + "/" + Served("novo.txt"), destination.string());
  EXPECT_EQ(Read(destination), "new contents");

  std::ofstream(destination, std::ios::trunc) << "old";
  client.DownloadFile(nginx::BaseUrl() + "/" + Served("novo.txt"), destination.string());
  EXPECT_EQ(Read(destination), "new contents");
}

TEST_F(DownloadFileTest, NoAnnouncedSizeLeavesTheBarUntilTheEndFillsIt) {
  client.PumpInterval = 0;
  client.DownloadFile(FaultUrl("/nolength/bytes/300000"), (folder / "f.bin").string());
  EXPECT_EQ(fs::file_size(folder / "f.bin"), 300000u);
  EXPECT_EQ(bar.maximum, 0);
  EXPECT_EQ(bar.positions, (std::vector<int>{0, 0}));
  // The window still handles its events while the bytes arrive.
  EXPECT_GT(bar.pumps, 0);
}

TEST_F(DownloadFileTest, DigestsOfTheBodyComeWithTheFile) {
  const std::string body = Bytes(3 * 1024 * 1024 + 5);
  nginx::PutFile(Served("grande.bin"), body);
  nginx::PutFile(Served("abc.txt"), "abc");
  client.DownloadFile(nginx::BaseUrl() + "/" + Served("abc.txt"), (folder / "abc.txt").string());
  EXPECT_EQ(client.LastDigests().md5, "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(client.LastDigests().sha256,
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(client.LastDigests().bytes, 3);

  client.DownloadFile(nginx::BaseUrl() + "/" + Served("grande.bin"),
                      (folder / "grande.bin").string());
  EXPECT_EQ(client.LastDigests().md5, Md5Hex(body));
  EXPECT_EQ(client.LastDigests().sha256, Sha256Hex(body));
  EXPECT_EQ(client.LastDigests().bytes, static_cast<int64_t>(body.size()));

  // A failed download leaves no digests of an earlier one behind.
  Failure(nginx::BaseUrl() + "/transfer/absent/x.bin", folder / "x.bin");
  EXPECT_TRUE(client.LastDigests().md5.empty());
  EXPECT_EQ(client.LastDigests().bytes, 0);
}

// Every failed transfer leaves the destination as it was and no temporary file.
struct TFailureCase {
  const char* label;
  const char* url;  // on the fault server unless it starts with "nginx:"
  const char* expectedInMessage;
};

class FailedTransfer : public DownloadFileTest, public testing::WithParamInterface<TFailureCase> {
 protected:
  // One try: what a failure leaves behind, whatever retries would make of it.
  void SetUp() override {
    DownloadFileTest::SetUp();
    client.Retry.maxRetries = 0;
  }
  std::string Url() {
    std::string url = GetParam().url;
    if (url.rfind("nginx:", 0) == 0) return nginx::BaseUrl() + url.substr(6);
    return FaultUrl(url);
  }
};

TEST_P(FailedTransfer, KeepsAbsentDestinationAbsent) {
  fs::path destination = folder / "setup.exe";
  EXPECT_NE(Failure(Url(), destination).find(GetParam().expectedInMessage), std::string::npos)
      << Failure(Url(), destination);
  EXPECT_TRUE(FilesInFolder().empty());
  EXPECT_EQ(client.BytesToTransfer(), 0);
}

TEST_P(FailedTransfer, KeepsExistingDestinationUnchanged) {
  fs::path destination = folder / "setup.exe";
  std::ofstream(destination) << "previous version";
  EXPECT_NE(Failure(Url(), destination).find(GetParam().expectedInMessage), std::string::npos);
  EXPECT_EQ(Read(destination), "previous version");
  EXPECT_EQ(FilesInFolder(), std::vector<std::string>{"setup.exe"});
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FailedTransfer,
    testing::Values(
        TFailureCase{"NotFound", "nginx:/transfer/absent/setup.exe", "404 Not Found"},
        TFailureCase{"Redirect", "nginx:/redirect/setup.exe", "302 Moved Temporarily"},
        TFailureCase{"ServerError", "/status/500/bytes/2000", "500 Internal Server Error"},
        TFailureCase{"ClosedHalfWay", "/close/50000/bytes/200000", "transfer closed"},
        TFailureCase{"ShorterThanAnnounced", "/length/300000/bytes/1000", "transfer closed"},
        TFailureCase{"NoContent", "/status/204/bytes/10", "204 No Content"},
        TFailureCase{"EmptyBody", "/bytes/0", "200 OK com o corpo vazio"},
        TFailureCase{"LongerThanAnnounced", "/excess/7/bytes/1000",
                     "maior que o seu Content-Length"}),
    [](const testing::TestParamInfo<TFailureCase>& info) { return info.param.label; });

TEST_F(DownloadFileTest, UntrustedCertificateIsAFailure) {
  nginx::PutFile(Served("a.txt"), "a");
  std::string url = nginx::BaseUrl() + "/" + Served("a.txt");
  client.IOHndl.SSLOptions.RootCertFile = nginx::UntrustedCaFile();
  EXPECT_NE(Failure(url, folder / "a.txt").find("certificate"), std::string::npos);
  client.IOHndl.SSLOptions.RootCertFile.clear();  // the system's authorities alone
  EXPECT_NE(Failure(url, folder / "a.txt").find("certificate"), std::string::npos);
  EXPECT_TRUE(FilesInFolder().empty());
}

TEST_F(DownloadFileTest, StalledServerFailsAfterTheReadTimeout) {
  fs::path destination = folder / "setup.exe";
  std::ofstream(destination) << "previous version";
  client.ReadTimeout = 300;
  client.Retry.maxRetries = 0;
  EXPECT_NE(
      Failure(FaultUrl("/stall/1000/bytes/100000"), destination).find("Tempo esgotado na leitura"),
      std::string::npos);
  EXPECT_EQ(Read(destination), "previous version");
  EXPECT_EQ(FilesInFolder(), std::vector<std::string>{"setup.exe"});
}

TEST_F(DownloadFileTest, SendsNoBasicAuthentication) {
  std::string url =
      "https://user:secret@localhost:" + std::to_string(FAULT_SERVER_PORT) + "/headers";
  client.DownloadFile(url, (folder / "headers.txt").string());
  std::string headers = Read(folder / "headers.txt");
  EXPECT_NE(headers.find("Host: localhost"), std::string::npos);
  EXPECT_EQ(headers.find("Authorization"), std::string::npos) << headers;
}

TEST_F(DownloadFileTest, GoesThroughTheConfiguredProxy) {
  nginx::PutFile(Served("a.txt"), "a");
  client.ProxyHost = "127.0.0.1";
  client.ProxyPort = NGINX_PORT + 5;  // nothing listens there
  EXPECT_NE(Failure(nginx::BaseUrl() + "/" + Served("a.txt"), folder / "a.txt")
                .find(std::to_string(NGINX_PORT + 5)),
            std::string::npos);
  EXPECT_TRUE(FilesInFolder().empty());
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records.back().connection, http::TConnection::None);
}

// ---- connections kept between requests ----

TEST_F(DownloadFileTest, TheNextFilesGoOverTheConnectionKeptOpen) {
  for (const char* file : {"a.txt", "b.txt", "c.txt"}) nginx::PutFile(Served(file), file);
  for (const char* file : {"a.txt", "b.txt", "c.txt"})
    client.DownloadFile(nginx::BaseUrl() + "/" + Served(file), (folder / file).string());
  ASSERT_EQ(records.size(), 3u);
  EXPECT_NE(records[0].connection, http::TConnection::None);
  EXPECT_EQ(records[1].connection, http::TConnection::Reused);
  EXPECT_EQ(records[2].connection, http::TConnection::Reused);
  EXPECT_EQ(Read(folder / "c.txt"), "c.txt");
}

TEST_F(DownloadFileTest, ThroughAProxyTheTunnelIsKeptForTheNextFiles) {
  TTestProxy proxy;
  client.ProxyHost = "127.0.0.1";
  client.ProxyPort = proxy.Port();
  for (const char* file : {"a.txt", "b.txt", "c.txt"}) nginx::PutFile(Served(file), file);
  for (const char* file : {"a.txt", "b.txt", "c.txt"})
    client.DownloadFile(nginx::BaseUrl() + "/" + Served(file), (folder / file).string());
  EXPECT_EQ(Read(folder / "c.txt"), "c.txt");
  EXPECT_EQ(proxy.Count("OPEN"), 1u);
  EXPECT_EQ(proxy.Count("CONNECT localhost:" + std::to_string(NGINX_PORT)), 1u);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].connection, http::TConnection::New);
  EXPECT_EQ(records[2].connection, http::TConnection::Reused);
}

// The server lets a kept connection go: idle longer than it waits, or just as the next
// request arrives (closed in order, or reset). The next file still comes in its first try,
// over a fresh connection, and no retry is announced.
TEST_F(DownloadFileTest, AKeptConnectionTheServerClosedGivesWayToAFreshOne) {
  const struct {
    const char* faults;
    int pauseMs;
  } cases[] = {{"/idleclose/100", 400}, {"/dropnext", 0}, {"/resetnext", 0}};
  const std::string body = Bytes(100000);
  nginx::PutFile(Served("a.bin"), body);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.faults);
    records.clear();
    client.DownloadFile(FaultUrl(Chain(c.faults) + "/" + Served("a.bin")),
                        (folder / "a.bin").string());
    std::this_thread::sleep_for(std::chrono::milliseconds(c.pauseMs));
    client.DownloadFile(FaultUrl("/" + Served("a.bin")), (folder / "b.bin").string());
    EXPECT_TRUE(Read(folder / "b.bin") == body);
    EXPECT_TRUE(notices.empty());
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].status, 200);
    EXPECT_EQ(records[1].tryNumber, 1);
    EXPECT_EQ(records[1].connection, http::TConnection::New);
  }
}

// ---- retries, resume, pumping and cancel against the fault server ----

TEST_F(DownloadFileTest, ResetsMidBodyAreResumedWithoutFetchingTheFileAgain) {
  const std::string body = Bytes(400000);
  nginx::PutFile(Served("grande.bin"), body);
  client.DownloadFile(FaultUrl(Chain("/first/2/close/60000/") + Served("grande.bin")),
                      (folder / "grande.bin").string());
  EXPECT_TRUE(Read(folder / "grande.bin") == body);
  EXPECT_EQ(client.LastDigests().sha256, Sha256Hex(body));
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_EQ(notices[0].bytesKept, 60000);
  EXPECT_EQ(notices[1].bytesKept, 120000);
  EXPECT_EQ(notices[1].nextTry, 3);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[1].status, 206);
  EXPECT_LT(BytesFetched(), static_cast<int64_t>(body.size() * 1.1));
  EXPECT_EQ(bar.positions.back(), bar.maximum);
  EXPECT_EQ(FilesInFolder(), std::vector<std::string>{"grande.bin"});
}

TEST_F(DownloadFileTest, TransientAnswersAndStallsAreRetried) {
  struct TCase {
    const char* label;
    std::string faults;
    const char* firstFailure;
  } cases[] = {
      {"503 then success", "/first/1/status/503/", "503 Service Unavailable"},
      {"429 with Retry-After", "/first/1/retryafter/0/status/429/", "429 Too Many Requests"},
      {"stall past the time-out", "/first/1/stall/1000/", "Tempo esgotado na leitura"},
  };
  client.ReadTimeout = 300;
  for (const TCase& c : cases) {
    notices.clear();
    records.clear();
    nginx::PutFile(Served("f.bin"), Bytes(50000));
    client.DownloadFile(FaultUrl(Chain(c.faults) + Served("f.bin")), (folder / "f.bin").string());
    EXPECT_TRUE(Read(folder / "f.bin") == Bytes(50000)) << c.label;
    ASSERT_EQ(notices.size(), 1u) << c.label;
    EXPECT_NE(notices[0].failure.find(c.firstFailure), std::string::npos)
        << c.label << ": " << notices[0].failure;
    ASSERT_EQ(records.size(), 2u) << c.label;
    EXPECT_EQ(records[1].tryNumber, 2) << c.label;
  }
}

TEST_F(DownloadFileTest, AFileChangedBetweenTheFailedTryAndTheResumeLandsWholeAndNew) {
  const std::string old = Bytes(150000);
  const std::string changed = Bytes(170000).substr(3) + "new";
  nginx::PutFile(Served("muda.bin"), old);
  // The maker publishes a new build while the connection is down.
  client.Hooks.onRetry = [&](const http::TRetryNotice& notice) {
    notices.push_back(notice);
    nginx::PutFile(Served("muda.bin"), changed);
  };
  client.DownloadFile(FaultUrl(Chain("/first/1/close/50000/") + Served("muda.bin")),
                      (folder / "muda.bin").string());
  EXPECT_TRUE(Read(folder / "muda.bin") == changed);
  EXPECT_EQ(client.LastDigests().sha256, Sha256Hex(changed));
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1].status, 200);  // If-Range saw another file: the whole of it
}

TEST_F(DownloadFileTest, NotFoundIsNeverRetried) {
  EXPECT_NE(
      Failure(nginx::BaseUrl() + "/transfer/absent/x.exe", folder / "x.exe").find("404 Not Found"),
      std::string::npos);
  EXPECT_TRUE(notices.empty());
  EXPECT_EQ(records.size(), 1u);
  EXPECT_TRUE(FilesInFolder().empty());
}

TEST_F(DownloadFileTest, AChunkedAnswerThatNeverEndsKeepsPumpingAndCanBeCancelled) {
  client.Hooks.cancelled = [this] { return bar.pumps >= 5; };
  try {
    client.DownloadFile(FaultUrl("/chunked/forever"), (folder / "f.bin").string());
    FAIL() << "no exception";
  } catch (const http::ECancelled&) {
  }
  EXPECT_GE(bar.pumps, 5);
  EXPECT_TRUE(FilesInFolder().empty());
  EXPECT_EQ(client.BytesToTransfer(), 0);
}

TEST_F(DownloadFileTest, ADripFeedFailsOnTheLowSpeedLimit) {
  client.LowSpeedLimit = 1024;
  client.LowSpeedTime = 1;
  client.Retry.maxRetries = 1;
  const std::string failure = Failure(FaultUrl("/drip/100/bytes/600"), folder / "f.bin");
  EXPECT_NE(failure.find("too slow"), std::string::npos) << failure;
  EXPECT_EQ(records.size(), 2u);  // retried like a stall
  EXPECT_TRUE(FilesInFolder().empty());
}

}  // namespace
