// Storage requests against tools/fault-server.py over plain HTTP: transient answers are
// retried, the caller's window is kept alive while the store is slow, and a cancel ends a
// listing at once.
#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>

#include "storage/TdmAmazon.h"

namespace {

TStorageSettings FaultStore(const std::string& faults) {
  static int count = 0;
  TStorageSettings settings;
  settings.serviceDomain = ".localhost:" + std::to_string(FAULT_SERVER_HTTP_PORT);
  // Counted apart from every other test and run (the fault server's /tag/).
  settings.bucket =
      "tag-s" + std::to_string(getpid()) + "x" + std::to_string(++count) + "-" + faults;
  settings.accessKeyId = "FAULTSACCESSKEY00001";
  settings.secretAccessKey = "faultsSecretKey000000000000000000000000/+";
  settings.protocol = "http";
  return settings;
}

TEST(StorageRetries, ATransientAnswerIsRetriedAndTheListingArrives) {
  for (const char* faults :
       {"first-2-status-503", "first-1-retryafter-0-status-429", "first-1-close-100"}) {
    TdmAmazon modulo(FaultStore(std::string(faults) + "-versions-10-1000"));
    modulo.S3->Retry.delaysMs = {5};
    std::vector<http::TRetryNotice> notices;
    std::vector<http::TRequestRecord> records;
    modulo.S3->Hooks.onRetry = [&](const http::TRetryNotice& n) { notices.push_back(n); };
    modulo.S3->Hooks.onRecord = [&](const http::TRequestRecord& r) { records.push_back(r); };
    EXPECT_EQ(modulo.FileList("").size(), 10u) << faults;
    ASSERT_FALSE(notices.empty()) << faults;
    EXPECT_EQ(records.size(), notices.size() + 1) << faults;
    EXPECT_EQ(records.back().status, 200) << faults;
    for (const auto& record : records) {
      EXPECT_EQ(record.method, "GET");
      EXPECT_EQ(record.url.find("Signature"), std::string::npos) << record.url;
    }
  }
}

// The store lets a kept connection go just as the next request arrives, in order or with a
// reset: each request goes again over a fresh connection within the same try, with no retry
// announced and nothing lost, an upload's signed body included.
TEST(StorageRetries, AKeptConnectionTheStoreClosedGivesWayToAFreshOne) {
  for (const std::string fate : {"dropnext", "resetnext"}) {
    SCOPED_TRACE(fate);
    TdmAmazon listagem(FaultStore(fate + "-versions-10-3"));
    TdmAmazon objetos(FaultStore(fate + "-huge-100"));
    std::vector<http::TRetryNotice> notices;
    std::vector<http::TRequestRecord> records;
    for (TdmAmazon* modulo : {&listagem, &objetos}) {
      modulo->S3->Hooks.onRetry = [&](const http::TRetryNotice& n) { notices.push_back(n); };
      modulo->S3->Hooks.onRecord = [&](const http::TRequestRecord& r) { records.push_back(r); };
    }
    EXPECT_EQ(listagem.FileList("").size(), 10u);  // four pages
    for (int vez = 0; vez < 2; ++vez) EXPECT_EQ(objetos.ObterMetadados("chave").Tamanho, 100);
    for (int vez = 0; vez < 2; ++vez) {
      std::istringstream imagem(std::string(300000, 'x'));
      EXPECT_TRUE(objetos.UploadTodasImagens("pasta", "imagem.png", "conta", imagem));
    }
    EXPECT_TRUE(notices.empty());
    ASSERT_EQ(records.size(), 8u);
    EXPECT_EQ(records[5].method, "HEAD");
    EXPECT_EQ(records[7].method, "PUT");
    // Each request met the connection its predecessor left, closed: none was reused.
    for (size_t i = 0; i < records.size(); ++i) {
      EXPECT_EQ(records[i].status, 200) << i;
      EXPECT_EQ(records[i].tryNumber, 1) << i;
      EXPECT_EQ(records[i].connection, http::TConnection::New) << i;
    }
  }
}

TEST(StorageRetries, ARefusalIsNotRetried) {
  TdmAmazon modulo(FaultStore("status-403-versions-10-1000"));
  int tries = 0;
  modulo.S3->Hooks.onRecord = [&](const http::TRequestRecord&) { ++tries; };
  EXPECT_THROW(modulo.FolderList(), EStorageError);
  EXPECT_EQ(tries, 1);
}

TEST(StorageRetries, ASlowStoreKeepsTheCallerAliveAndACancelEndsTheListing) {
  TdmAmazon slow(FaultStore("slow-100-versions-10-1000"));
  int pumps = 0;
  slow.S3->Hooks.keepAlive = [&] { ++pumps; };
  EXPECT_EQ(slow.FolderList().size(), 1u);
  EXPECT_GE(pumps, 5);

  TdmAmazon cancelled(FaultStore("slow-100-versions-10-1000"));
  pumps = 0;
  cancelled.S3->Hooks.keepAlive = [&] { ++pumps; };
  cancelled.S3->Hooks.cancelled = [&] { return pumps >= 3; };
  EXPECT_THROW(cancelled.FolderList(), http::ECancelled);
}

}  // namespace
