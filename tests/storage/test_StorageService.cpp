// The storage service against the local radosgw (ctest fixture "radosgw").
#include <gtest/gtest.h>

#include <sstream>

#include "storage/AmazonStorageService.h"
#include "tests/fixtures/Radosgw.h"

namespace {

const std::string kSpecialKey = "pasta nova/relat\xC3\xB3rio \xC3\xA7\xC3\xA3+~&.txt";

struct TRgwService {
  TAmazonConnectionInfo info{radosgw::ServiceDomain()};
  std::unique_ptr<TAmazonStorageService> service;
  explicit TRgwService(const std::string& secret = radosgw::kSecretKey) {
    info.SetAccountName(radosgw::kAccessKey);
    info.SetAccountKey(secret);
    info.SetStorageEndpoint(radosgw::StorageEndpoint());
    info.SetUseDefaultEndpoints(false);
    service = std::make_unique<TAmazonStorageService>(info);
  }
};

class StorageService : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    radosgw::LayOutBucket("svc-versions", true,
                          {radosgw::Put("20.1/VEK.exe", "v1"), radosgw::Put("20.1/VEK.exe", "v2"),
                           radosgw::Put("20.1/VEK.exe", "v3"), radosgw::Put("gone.txt", "old"),
                           radosgw::Delete("gone.txt"), radosgw::Put(kSpecialKey, "especial")});
  }
  TRgwService rgw;
};

}  // namespace

TEST_F(StorageService, VersionListingWithVersionsAndDeleteMarker) {
  TCloudResponseInfo info;
  auto result = rgw.service->GetBucketObjectVersions("svc-versions", nullptr, &info);
  ASSERT_TRUE(result) << info.StatusCode << " " << info.StatusMessage;
  EXPECT_EQ(info.StatusCode, 200);
  EXPECT_EQ(result->Name(), "svc-versions");
  std::vector<const TAmazonObjectResult*> vek, gone, special;
  for (const auto& entry : result->Objects) {
    if (entry.Name == "20.1/VEK.exe") vek.push_back(&entry);
    if (entry.Name == "gone.txt") gone.push_back(&entry);
    if (entry.Name == kSpecialKey) special.push_back(&entry);
  }
  ASSERT_EQ(vek.size(), 3u);
  EXPECT_NE(vek[0]->VersionId, vek[1]->VersionId);
  EXPECT_NE(vek[1]->VersionId, vek[2]->VersionId);
  EXPECT_EQ(vek[0]->IsLatest + vek[1]->IsLatest + vek[2]->IsLatest, 1);
  EXPECT_EQ(vek[0]->Size, 2);
  EXPECT_EQ(gone.size(), 1u);  // the earlier version, none for the marker
  EXPECT_FALSE(gone[0]->IsLatest);
  EXPECT_EQ(special.size(), 1u);
  EXPECT_EQ(result->Objects.size(), 5u);
}

TEST_F(StorageService, TruncatedPageAndItsMarkers) {
  TNameValueList options{{"max-keys", "2"}};
  TCloudResponseInfo info;
  auto first = rgw.service->GetBucketObjectVersions("svc-versions", &options, &info);
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->IsTruncated);
  ASSERT_EQ(first->Objects.size(), 2u);
  EXPECT_EQ(first->RequestMaxKeys, 2);
  EXPECT_EQ(info.Headers()->Values("key-marker"), "20.1/VEK.exe");
  EXPECT_EQ(info.Headers()->Values("version-id-marker"), first->Objects[1].VersionId);

  TNameValueList next{{"key-marker", info.Headers()->Values("key-marker")},
                      {"version-id-marker", info.Headers()->Values("version-id-marker")}};
  auto second = rgw.service->GetBucketObjectVersions("svc-versions", &next, nullptr);
  ASSERT_TRUE(second);
  ASSERT_FALSE(second->Objects.empty());
  EXPECT_EQ(second->Objects[0].Name, "20.1/VEK.exe");
  EXPECT_NE(second->Objects[0].VersionId, first->Objects[1].VersionId);
}

TEST_F(StorageService, FetchExistingAndMissingKeys) {
  std::ostringstream content;
  EXPECT_TRUE(rgw.service->GetObject("svc-versions", kSpecialKey, content));
  EXPECT_EQ(content.str(), "especial");

  std::ostringstream missing;
  TCloudResponseInfo info;
  EXPECT_FALSE(rgw.service->GetObject("svc-versions", "no/such key", missing, &info));
  EXPECT_EQ(info.StatusCode, 404);
  EXPECT_EQ(info.ServiceCode, "NoSuchKey");
  // The store's error document is no object: nothing reaches the stream.
  EXPECT_EQ(missing.str(), "");

  auto listing = rgw.service->GetBucketObjectVersions("svc-versions");
  ASSERT_TRUE(listing);
  for (const auto& entry : listing->Objects) {
    if (entry.Name != "20.1/VEK.exe" || entry.IsLatest) continue;
    std::ostringstream old;
    EXPECT_TRUE(rgw.service->GetObjectVersion("svc-versions", entry.Name, entry.VersionId, old));
    EXPECT_TRUE(old.str() == "v1" || old.str() == "v2") << old.str();
  }
}

TEST_F(StorageService, UploadReadBackAndDelete) {
  radosgw::LayOutBucket("svc-objects", true, {});
  TNameValueList metadata{{"Content-type", "text/xml"}};
  TCloudResponseInfo info;
  ASSERT_TRUE(rgw.service->UploadObject("svc-objects", kSpecialKey,
                                        "conte\xC3\xBA"
                                        "do",
                                        false, &metadata, nullptr, TAmazonACLType::amzbaPublicRead,
                                        &info))
      << info.StatusCode << " " << info.StatusMessage;
  ASSERT_TRUE(rgw.service->UploadObject("svc-objects", "vazio", ""));

  std::ostringstream back;
  TCloudResponseInfo readInfo;
  ASSERT_TRUE(rgw.service->GetObject("svc-objects", kSpecialKey, back, &readInfo));
  EXPECT_EQ(back.str(),
            "conte\xC3\xBA"
            "do");
  EXPECT_EQ(readInfo.Headers()->Values("x-amz-meta-content-type"), "text/xml");
  std::ostringstream empty;
  ASSERT_TRUE(rgw.service->GetObject("svc-objects", "vazio", empty));
  EXPECT_EQ(empty.str(), "");

  // Anyone may read a public-read object.
  TCloudHTTP anonymous;
  std::ostringstream publicBody;
  anonymous.Get("http://svc-objects." + radosgw::StorageEndpoint() + "/" + kSpecialKey, publicBody);
  EXPECT_EQ(anonymous.ResponseCode(), 200);
  EXPECT_EQ(publicBody.str(),
            "conte\xC3\xBA"
            "do");

  auto listing = rgw.service->GetBucketObjectVersions("svc-objects");
  ASSERT_TRUE(listing);
  std::string version;
  for (const auto& entry : listing->Objects) {
    if (entry.Name == "vazio") version = entry.VersionId;
  }
  EXPECT_TRUE(rgw.service->DeleteObjectVersion("svc-objects", "vazio", version));
  EXPECT_TRUE(rgw.service->DeleteObject("svc-objects", kSpecialKey));
  std::ostringstream afterDelete;
  EXPECT_FALSE(rgw.service->GetObject("svc-objects", kSpecialKey, afterDelete));
  EXPECT_FALSE(rgw.service->GetObject("svc-objects", "vazio", afterDelete));
}

TEST_F(StorageService, WrongSecretGivesNoResultAndTheServiceError) {
  TRgwService wrong("0000000000000000000000000000000000000000");
  TCloudResponseInfo info;
  std::string xml = wrong.service->GetBucketObjectVersionsXML("svc-versions", nullptr, &info);
  EXPECT_EQ(info.StatusCode, 403);
  EXPECT_EQ(info.StatusMessage.rfind("Forbidden", 0), 0u) << info.StatusMessage;
  EXPECT_NE(xml.find("SignatureDoesNotMatch"), std::string::npos) << xml;
  EXPECT_FALSE(wrong.service->GetBucketInternal(xml, &info));
  EXPECT_FALSE(wrong.service->GetBucketObjectVersions("svc-versions", nullptr, &info));
}
