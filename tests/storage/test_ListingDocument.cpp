// Reading listing and error documents.
#include <gtest/gtest.h>

#include "storage/AmazonStorageService.h"
#include "storage/StorageErrors.h"

namespace {

std::string Version(const std::string& key, const std::string& id, const std::string& size = "5") {
  return "<Version><Key>" + key + "</Key><VersionId>" + id +
         "</VersionId><IsLatest>TRUE</IsLatest><LastModified>2024-10-17T14:30:05.000Z"
         "</LastModified><ETag>\"e\"</ETag><Size>" +
         size +
         "</Size><StorageClass>STANDARD</StorageClass><Owner><ID>o</ID><DisplayName>Dono"
         "</DisplayName></Owner></Version>";
}

std::string Versions(const std::string& truncated, const std::string& entries) {
  return "<?xml version=\"1.0\"?><ListVersionsResult><Name>b</Name><Prefix>p</Prefix>"
         "<KeyMarker>km</KeyMarker><VersionIdMarker>vm</VersionIdMarker><MaxKeys>1000</MaxKeys>"
         "<IsTruncated>" +
         truncated + "</IsTruncated>" + entries +
         "<DeleteMarker><Key>gone</Key><VersionId>d</VersionId></DeleteMarker></"
         "ListVersionsResult>";
}

struct TParser {
  TAmazonConnectionInfo info;
  TAmazonStorageService service{info};
};

}  // namespace

TEST(ListingDocument, VersionListingFieldsAndOrder) {
  TParser parser;
  auto result = parser.service.GetBucketInternal(
      Versions("false", Version("a/1", "v1") + Version("a/1", "v2") + Version("b", "v3")), nullptr);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->Name(), "b");
  EXPECT_EQ(result->RequestPrefix, "p");
  EXPECT_EQ(result->Marker, "km");
  EXPECT_EQ(result->VersionIdMarker, "vm");
  EXPECT_EQ(result->RequestMaxKeys, 1000);
  EXPECT_FALSE(result->IsTruncated);
  ASSERT_EQ(result->Objects.size(), 3u);  // none for the delete marker
  const TAmazonObjectResult& first = result->Objects[0];
  EXPECT_EQ(first.Name, "a/1");
  EXPECT_EQ(first.VersionId, "v1");
  EXPECT_TRUE(first.IsLatest);
  EXPECT_FALSE(first.IsDeleted);
  EXPECT_EQ(first.Size, 5);
  EXPECT_EQ(first.ETag, "\"e\"");
  EXPECT_EQ(first.OwnerDisplayName, "Dono");
  EXPECT_EQ(first.StorageClass, "STANDARD");
  EXPECT_EQ(result->Objects[2].Name, "b");
}

TEST(ListingDocument, DocumentsWithoutResult) {
  TParser parser;
  for (const std::string& xml :
       {std::string(), std::string("not xml at all"),
        std::string("<Error><Code>AccessDenied</Code></Error>"),
        std::string("<ListBucketResult><Name></Name></ListBucketResult>"),
        std::string("<ListBucketResult><Contents><Key>k</Key></Contents></ListBucketResult>"),
        std::string("<ListBucketResult><Name>b</Name>")}) {
    EXPECT_FALSE(parser.service.GetBucketInternal(xml, nullptr)) << xml;
  }
  auto plain = parser.service.GetBucketInternal(
      "<listbucketresult><name>b</name><Marker>m</Marker><MaxKeys>x</MaxKeys>"
      "<VersionIdMarker>ignored</VersionIdMarker><Contents><Key>k</Key><Size>0</Size></Contents>"
      "<Contents></Contents><CommonPrefixes><Prefix>a/</Prefix><Prefix></Prefix></CommonPrefixes>"
      "</listbucketresult>",
      nullptr);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->Marker, "m");
  EXPECT_EQ(plain->RequestMaxKeys, 0);
  EXPECT_EQ(plain->VersionIdMarker, "");
  EXPECT_EQ(plain->Objects.size(), 1u);
  EXPECT_EQ(plain->Prefixes, std::vector<std::string>{"a/"});
}

TEST(ListingDocument, NonNumericSizeRaisesConversionError) {
  TParser parser;
  EXPECT_THROW(
      parser.service.GetBucketInternal(Versions("false", Version("k", "v", "12a")), nullptr),
      EConvertError);
}

TEST(ListingDocument, IsTruncatedTexts) {
  TParser parser;
  for (const auto& [text, truncated] : std::vector<std::pair<std::string, bool>>{
           {"true", true}, {"TRUE", true}, {"1", true}, {"False", false}, {"false", false}}) {
    EXPECT_EQ(parser.service.GetBucketInternal(Versions(text, ""), nullptr)->IsTruncated, truncated)
        << text;
  }
}

TEST(ListingDocument, ContinuationMarkersFromTheLastEntry) {
  TParser parser;
  TCloudResponseInfo info;
  parser.service.GetBucketInternal(Versions("true", Version("a", "v1") + Version("b", "v2")),
                                   &info);
  ASSERT_NE(info.Headers(), nullptr);
  EXPECT_EQ(info.Headers()->Values("key-marker"), "b");
  EXPECT_EQ(info.Headers()->Values("version-id-marker"), "v2");

  TCloudResponseInfo single;
  parser.service.GetBucketInternal(Versions("true", Version("a", "v1")), &single);
  EXPECT_TRUE(single.Headers() == nullptr || !single.Headers()->Contains("key-marker"));

  TCloudResponseInfo plain;
  parser.service.GetBucketInternal(
      "<ListBucketResult><Name>b</Name><IsTruncated>true</IsTruncated><Contents><Key>a</Key>"
      "</Contents><Contents><Key>z</Key></Contents></ListBucketResult>",
      &plain);
  EXPECT_EQ(plain.Headers()->Values("marker"), "z");
}

TEST(ListingDocument, HundredThousandEntries) {
  std::string entries;
  entries.reserve(100000 * 300);
  for (int i = 0; i < 100000; ++i) entries += Version("f/" + std::to_string(i), "v");
  TParser parser;
  auto result = parser.service.GetBucketInternal(Versions("false", entries), nullptr);
  ASSERT_TRUE(result);
  ASSERT_EQ(result->Objects.size(), 100000u);
  EXPECT_EQ(result->Objects.back().Name, "f/99999");
}

TEST(ErrorDocument, StatusTextGetsMessageAndCode) {
  TCloudResponseInfo info;
  info.StatusMessage = "Forbidden";
  TAmazonStorageService::PopulateErrorMessage(
      &info,
      "<?xml version=\"1.0\"?><Error><Code>AccessDenied</Code><Message>Access Denied"
      "</Message></Error>");
  EXPECT_EQ(info.StatusMessage, "Forbidden - Access Denied (AccessDenied)");

  for (const std::string& body :
       {std::string(), std::string("<ok/>"), std::string("<Error"),
        std::string("<Error><Code>SignatureDoesNotMatch</Code><Message></Message></Error>"),
        std::string("<Error/>")}) {
    TCloudResponseInfo unchanged;
    unchanged.StatusMessage = "Forbidden";
    TAmazonStorageService::PopulateErrorMessage(&unchanged, body);
    EXPECT_EQ(unchanged.StatusMessage, "Forbidden") << body;
  }
  TAmazonStorageService::PopulateErrorMessage(nullptr, "<Error><Message>m</Message></Error>");
}
