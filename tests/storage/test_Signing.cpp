// Signature Version 4 of the storage client against the documented S3 example and against
// vectors made by botocore (make_sigv4_vectors.py -> data/sigv4_vectors.txt).
#include <gtest/gtest.h>

#include <fstream>
#include <iomanip>
#include <map>
#include <sstream>

#include "base/PercentEncode.h"
#include "platform/Clock.h"
#include "storage/AmazonStorageService.h"

namespace {

const char* const kEmptyHash = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

platform::clock::TimePoint ParseTime(const std::string& text) {
  std::tm parts{};
  std::istringstream(text) >> std::get_time(&parts, "%Y%m%dT%H%M%SZ");
  return std::chrono::system_clock::from_time_t(timegm(&parts));
}

class FixedClock : public ::testing::Test {
 protected:
  void TearDown() override { platform::clock::SetForTests(std::nullopt); }
};

struct TSigningSetup {
  TAmazonConnectionInfo info{".amazonaws.com"};
  std::unique_ptr<TAmazonStorageService> service;
  TSigningSetup(const std::string& accessKey, const std::string& secretKey) {
    info.SetAccountName(accessKey);
    info.SetAccountKey(secretKey);
    info.SetStorageEndpoint("s3-sa-east-1.amazonaws.com");
    info.SetUseDefaultEndpoints(false);
    service = std::make_unique<TAmazonStorageService>(info);
  }
};

}  // namespace

using SigningTest = FixedClock;

TEST_F(SigningTest, DocumentedListObjectsExample) {
  platform::clock::SetForTests(ParseTime("20130524T000000Z"));
  TSigningSetup setup("AKIAIOSFODNN7EXAMPLE", "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY");
  TNameValueList headers{{"host", "examplebucket.s3.amazonaws.com"},
                         {"x-amz-content-sha256", kEmptyHash},
                         {"x-amz-date", TAmazonService::ISODateTime_noSeparators()}};
  std::string authorization = setup.service->ComputeAuthorization(
      "GET", headers, "http://examplebucket.s3.amazonaws.com/?max-keys=2&prefix=J");
  EXPECT_EQ(authorization,
            "AWS4-HMAC-SHA256 Credential=AKIAIOSFODNN7EXAMPLE/20130524/us-east-1/s3/aws4_request,"
            "SignedHeaders=host;x-amz-content-sha256;x-amz-date,"
            "Signature=34b48302e7b5fa45bde8084f4b7868a86f0a534bc59db6670ed5711ef69dc6f7");
}

TEST_F(SigningTest, MatchesBotocoreVectors) {
  std::ifstream file(std::string(TEST_FIXTURES_DIR) + "/../storage/data/sigv4_vectors.txt");
  ASSERT_TRUE(file) << "vectors file missing";
  std::map<std::string, std::string> block;
  std::vector<std::string> extraHeaders;
  int checked = 0;
  auto check = [&]() {
    SCOPED_TRACE(block["name"]);
    platform::clock::SetForTests(ParseTime(block["time"]));
    TSigningSetup setup("AKIAIOSFODNN7EXAMPLE", "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY");
    std::unique_ptr<TNameValueList> headers = setup.service->InitHeaders("nortavia-release");
    for (const std::string& line : extraHeaders) {
      std::size_t colon = line.find(": ");
      headers->SetValue(line.substr(0, colon), line.substr(colon + 2));
    }
    std::string body;
    const std::string& hex = block["body_hex"];
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
      body += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    if (!body.empty()) {
      headers->SetValue("x-amz-content-sha256", TCloudSHA256Authentication::GetHashSHA256Hex(body));
    }
    std::string expected = block["authorization"];
    for (std::size_t at = expected.find(", "); at != std::string::npos; at = expected.find(", "))
      expected.erase(at + 1, 1);
    EXPECT_EQ(setup.service->ComputeAuthorization(block["method"], *headers, block["url"]),
              expected);
    ++checked;
  };
  std::string line;
  while (std::getline(file, line)) {
    if (line.empty()) {
      if (!block.empty()) check();
      block.clear();
      extraHeaders.clear();
      continue;
    }
    std::size_t equals = line.find('=');
    std::string name = line.substr(0, equals);
    if (name == "header") {
      extraHeaders.push_back(line.substr(equals + 1));
    } else {
      block[name] = line.substr(equals + 1);
    }
  }
  EXPECT_EQ(checked, 4);
}

TEST_F(SigningTest, VersionListingCanonicalRequestHasNineLines) {
  platform::clock::SetForTests(ParseTime("20241017T143005Z"));
  TSigningSetup setup("AKIAIOSFODNN7EXAMPLE", "secret");
  std::unique_ptr<TNameValueList> headers = setup.service->InitHeaders("B");
  std::string canonical = setup.service->ComposeCanonicalRequest(
      *headers, "GET", "http://B.s3-sa-east-1.amazonaws.com/?versions=");
  EXPECT_EQ(canonical,
            std::string("GET\n/\nversions=\nhost:B.s3-sa-east-1.amazonaws.com\n") +
                "x-amz-content-sha256:" + kEmptyHash +
                "\nx-amz-date:20241017T143005Z\n\nhost;x-amz-content-sha256;x-amz-date\n" +
                kEmptyHash);
  std::string stringToSign = setup.service->ComposeStringToSign(
      "GET", *headers, "http://B.s3-sa-east-1.amazonaws.com/?versions=", "", nullptr);
  EXPECT_EQ(stringToSign.substr(0, stringToSign.rfind('\n')),
            "AWS4-HMAC-SHA256\n20241017T143005Z\n20241017/sa-east-1/s3/aws4_request");
}

TEST_F(SigningTest, SignedHeaderListStartsAfreshForEachRequest) {
  TSigningSetup setup("AKIAIOSFODNN7EXAMPLE", "secret");
  std::unique_ptr<TNameValueList> upload = setup.service->InitHeaders("B");
  upload->SetValue("x-amz-acl", "public-read");
  upload->SetValue("x-amz-meta-Content-type", "text/xml");
  upload->SetValue("Content-Length", "5");
  upload->SetValue("Content-Type", "text/plain");
  std::string first =
      setup.service->ComputeAuthorization("PUT", *upload, "http://B.s3-sa-east-1.amazonaws.com/k");
  EXPECT_NE(first.find("SignedHeaders=content-type;host;x-amz-acl;x-amz-content-sha256;x-amz-date;"
                       "x-amz-meta-content-type,"),
            std::string::npos)
      << first;
  std::unique_ptr<TNameValueList> listing = setup.service->InitHeaders("B");
  listing->SetValue("x-amz-acl", "");  // an empty value removes the header: neither sent nor signed
  std::string second = setup.service->ComputeAuthorization(
      "GET", *listing, "http://B.s3-sa-east-1.amazonaws.com/?versions=");
  EXPECT_NE(second.find("SignedHeaders=host;x-amz-content-sha256;x-amz-date,"), std::string::npos);
  EXPECT_EQ(second.find(", "), std::string::npos);
  EXPECT_EQ(second.find("AWS4-HMAC-SHA256 "), 0u);
}

TEST_F(SigningTest, MissingRequiredHeaderRaisesBeforeSending) {
  TSigningSetup setup("AKIAIOSFODNN7EXAMPLE", "secret");
  TNameValueList headers{{"host", "B.s3-sa-east-1.amazonaws.com"},
                         {"x-amz-content-sha256", kEmptyHash}};
  try {
    setup.service->ComputeAuthorization("GET", headers, "http://B.s3-sa-east-1.amazonaws.com/");
    FAIL() << "no exception";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Missing Required Header: x-amz-date");
  }
}

TEST_F(SigningTest, SecretKeyIsTakenWhenTheServiceIsCreated) {
  platform::clock::SetForTests(ParseTime("20130524T000000Z"));
  TSigningSetup setup("AKIAIOSFODNN7EXAMPLE", "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY");
  TNameValueList headers{{"host", "examplebucket.s3.amazonaws.com"},
                         {"x-amz-content-sha256", kEmptyHash},
                         {"x-amz-date", "20130524T000000Z"}};
  const std::string url = "http://examplebucket.s3.amazonaws.com/?max-keys=2&prefix=J";
  std::string before = setup.service->ComputeAuthorization("GET", headers, url);
  setup.info.SetAccountKey("changed");
  EXPECT_EQ(setup.service->ComputeAuthorization("GET", headers, url), before);
  setup.info.SetAccountName("OTHERNAME");
  EXPECT_NE(setup.service->ComputeAuthorization("GET", headers, url).find("Credential=OTHERNAME/"),
            std::string::npos);
}

TEST_F(SigningTest, TimestampsComeFromTheClock) {
  platform::clock::SetForTests(ParseTime("20241017T143005Z"));
  TSigningSetup setup("A", "B");
  EXPECT_EQ(TAmazonService::ISODateTime_noSeparators(), "20241017T143005Z");
  EXPECT_EQ(setup.service->CurrentTime(), "Thu, 17 Oct 2024 14:30:05 GMT");
  EXPECT_EQ(setup.service->TAmazonService::CurrentTime(), "2024-10-17T14:30:05.000Z");
  std::unique_ptr<TNameValueList> headers = setup.service->InitHeaders("bucket");
  EXPECT_EQ(headers->Names(0), "host");
  EXPECT_EQ(headers->ValueFromIndex(0), "bucket.s3-sa-east-1.amazonaws.com");
  EXPECT_EQ(headers->Values("x-amz-content-sha256"), kEmptyHash);
  EXPECT_EQ(headers->Values("X-AMZ-DATE"), "20241017T143005Z");
}

TEST(PercentEncoding, Table) {
  const std::string s3Extra = "=:/+()!\"$@&,'?;";
  struct {
    std::string value, extra, expected;
  } cases[] = {
      {"a b/c~d", s3Extra, "a%20b%2Fc~d"},
      {"a b/c~d", "=", "a%20b/c~d"},
      {"\xC3\xA7", s3Extra, "%C3%A7"},
      {"", s3Extra, ""},
      {"AZaz09-._~\x7F", s3Extra, "AZaz09-._~\x7F"},
      {"\"#%*<>[\\]^`{|}", "", "%22%23%25%2A%3C%3E%5B%5C%5D%5E%60%7B%7C%7D"},
      {"=:/+()!$@&,'?;", s3Extra, "%3D%3A%2F%2B%28%29%21%24%40%26%2C%27%3F%3B"},
      {"=:/+", "=", "%3D:/+"},
      {"\t\n", "", "%09%0A"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(base::PercentEncode(c.value, c.extra), c.expected) << c.value;
}

TEST(QueryBuilder, Table) {
  TAmazonConnectionInfo info;
  TAmazonStorageService service(info);
  struct {
    std::vector<std::pair<std::string, std::string>> entries;
    bool urlMode, sort;
    std::string expected;
  } cases[] = {
      {{}, true, false, "P"},
      {{{"versions", " "}}, true, false, "P?versions="},
      {{{"prefix", "a b"}, {"delimiter", "/"}}, true, false, "P?prefix=a%20b&delimiter=%2F"},
      {{{"a", "1"}, {"a", "2"}}, true, false, "P?a=1%2c2"},
      {{{"a", "1"}, {"a", "2"}}, false, false, "P?a=1,2"},
      {{{"b", "2"}, {"A", "1"}}, false, true, "P?A=1&b=2"},
      {{{"a", "1"}, {"", "x"}, {"b", "2"}}, true, false, "P?a=1&b=2"},
      {{{"a", " 1\t"}, {" b ", " 2 "}}, true, false, "P?a=1&b=%202%20"},
      {{{"versions", " "}, {"key-marker", "20.1/VEK.exe"}},
       true,
       false,
       "P?versions=&key-marker=20.1%2FVEK.exe"},
  };
  for (const auto& c : cases) {
    TNameValueList list;
    for (const auto& [name, value] : c.entries) list.Add(name, value);
    EXPECT_EQ(service.JoinQueryParameters("P", &list, c.urlMode, c.sort), c.expected);
  }
  EXPECT_EQ(service.JoinQueryParameters("P", nullptr, true, false), "P");
}

TEST(Digests, StreamHashReadsFromTheStartAndRewinds) {
  std::string text(40000, 'x');
  text += "tail";
  std::istringstream stream(text);
  stream.seekg(100);
  EXPECT_EQ(TCloudSHA256Authentication::GetStreamToHashSHA256Hex(stream),
            TCloudSHA256Authentication::GetHashSHA256Hex(text));
  EXPECT_EQ(stream.tellg(), 0);
  EXPECT_EQ(TCloudSHA256Authentication::GetHashSHA256Hex(""), kEmptyHash);
}
