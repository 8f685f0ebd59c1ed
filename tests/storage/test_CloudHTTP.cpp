// The exchange over libcurl: what goes on the wire, what comes back into the response info,
// and transport failures.
#include <gtest/gtest.h>

#include <sstream>

#include "FakeHttpServer.h"
#include "storage/AmazonStorageService.h"
#include "storage/StorageErrors.h"

namespace {

std::string Response(const std::string& statusLine, const std::string& headers,
                     const std::string& body) {
  return statusLine + "\r\n" + headers + "Content-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

// A storage service whose bucket hosts are BUCKET.s3-sa-east-1.localhost:PORT.
struct TLocalService {
  TAmazonConnectionInfo info;
  std::unique_ptr<TAmazonStorageService> service;
  explicit TLocalService(int port) : info(".localhost:" + std::to_string(port)) {
    info.SetAccountName("AKIAIOSFODNN7EXAMPLE");
    info.SetAccountKey("secret");
    info.SetStorageEndpoint("s3-sa-east-1.localhost:" + std::to_string(port));
    info.SetUseDefaultEndpoints(false);
    service = std::make_unique<TAmazonStorageService>(info);
  }
};

}  // namespace

TEST(CloudHTTP, PrepareUrlEncodesThePathWithUpperCaseEscapes) {
  TRequestTarget target =
      TCloudHTTP::PrepareUrl("http://b.s3.localhost:1/a b/c+d~e&f=g%h/\xC3\xA7?versionId=x y");
  EXPECT_EQ(target.Path, "/a%20b/c%2Bd~e%26f%3Dg%25h/%C3%A7");
  EXPECT_EQ(target.Query, "versionId=x%20y");
  EXPECT_EQ(target.Url, "http://b.s3.localhost:1/a%20b/c%2Bd~e%26f%3Dg%25h/%C3%A7?versionId=x%20y");
  EXPECT_EQ(TCloudHTTP::PrepareUrl("http://b.localhost:1/?versions=").Query, "versions=");
  EXPECT_EQ(TCloudHTTP::PrepareUrl("http://b.localhost:1").Path, "/");
  EXPECT_THROW(TCloudHTTP::PrepareUrl("no url"), std::runtime_error);
}

TEST(CloudHTTP, ResponseInfoTakesStatusLineAndLastOfRepeatedHeaders) {
  TFakeHttpServer server(Response("HTTP/1.1 404 Not Quite Found",
                                  "X-Twice: first\r\nX-Twice:  second \r\nX-Empty:\r\n", "<x/>"));
  TLocalService local(server.Port());
  TCloudResponseInfo info;
  info.StatusCode = 1;
  std::string body;
  std::unique_ptr<TCloudHTTP> connection =
      local.service->SendGet("http://b." + local.info.StorageEndpoint() + "/k",
                             local.service->InitHeaders("b").get(), body, &info);
  EXPECT_EQ(connection->ResponseCode(), 404);
  EXPECT_EQ(body, "<x/>");
  EXPECT_EQ(info.StatusCode, 404);
  EXPECT_EQ(info.StatusMessage, "Not Quite Found");
  ASSERT_NE(info.Headers(), nullptr);
  EXPECT_EQ(info.Headers()->Values("x-twice"), "second");
  EXPECT_FALSE(info.Headers()->Contains("X-Empty"));

  // A second request through the same info keeps only its own outcome.
  TFakeHttpServer second(Response("HTTP/1.1 200 OK", "X-Other: 1\r\n", ""));
  TLocalService other(second.Port());
  other.service->SendHead("http://b." + other.info.StorageEndpoint() + "/k",
                          other.service->InitHeaders("b").get(), &info);
  EXPECT_EQ(info.StatusCode, 200);
  EXPECT_EQ(info.StatusMessage, "OK");
  EXPECT_FALSE(info.Headers()->Contains("X-Twice"));
  EXPECT_EQ(info.Headers()->Values("X-Other"), "1");
}

TEST(CloudHTTP, UploadSendsSignedHeadersAndNothingThatBreaksTheSignature) {
  TFakeHttpServer server(Response("HTTP/1.1 200 OK", "", ""));
  TLocalService local(server.Port());
  TNameValueList metadata{{"Content-type", "text/xml"}};
  TCloudResponseInfo info;
  ASSERT_TRUE(local.service->UploadObject("b", "pasta/a b.txt", "hello", false, &metadata, nullptr,
                                          TAmazonACLType::amzbaPublicRead, &info));
  ASSERT_EQ(server.Requests().size(), 1u);
  std::string request = server.Requests()[0];
  EXPECT_EQ(request.rfind("PUT /pasta/a%20b.txt HTTP/1.1\r\n", 0), 0u) << request;
  std::string lowered = LowerCase(request);
  EXPECT_NE(lowered.find("\r\nhost: b.s3-sa-east-1.localhost:" + std::to_string(server.Port())),
            std::string::npos)
      << request;
  EXPECT_NE(request.find("\r\nx-amz-acl: public-read\r\n"), std::string::npos);
  EXPECT_NE(request.find("\r\nx-amz-meta-Content-type: text/xml\r\n"), std::string::npos);
  EXPECT_NE(request.find("\r\nContent-Length: 5\r\n"), std::string::npos);
  EXPECT_NE(request.find("SignedHeaders=host;x-amz-acl;x-amz-content-sha256;x-amz-date;"
                         "x-amz-meta-content-type,"),
            std::string::npos);
  EXPECT_EQ(request.find("Expect:"), std::string::npos);
  EXPECT_EQ(request.find("Content-Type:"), std::string::npos);
  EXPECT_EQ(request.substr(request.size() - 5), "hello");
}

TEST(CloudHTTP, ZeroByteUploadKeepsTheEmptyPayloadHash) {
  TFakeHttpServer server(Response("HTTP/1.1 200 OK", "", ""));
  TLocalService local(server.Port());
  ASSERT_TRUE(local.service->UploadObject("b", "empty", ""));
  std::string request = server.Requests().at(0);
  EXPECT_NE(request.find("x-amz-content-sha256: "
                         "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"),
            std::string::npos);
  EXPECT_NE(request.find("Content-Length: 0\r\n"), std::string::npos);
}

TEST(CloudHTTP, FetchOptionsBecomeHeadersAndVersionGoesUnencoded) {
  TFakeHttpServer server(Response("HTTP/1.1 206 Partial Content", "", "abc"));
  TLocalService local(server.Port());
  TAmazonGetObjectOptionals options;
  options.RangeStartByte = 0;
  options.RangeEndByte = 99;
  options.Condition.IfNoneMatch = "\"etag\"";
  options.ResponseContentType = "text/plain";
  std::ostringstream target;
  EXPECT_FALSE(
      local.service->GetObjectVersion("b", "k", "v1", options, target));  // only 200 is true
  EXPECT_EQ(target.str(), "abc");
  std::string request = server.Requests().at(0);
  EXPECT_EQ(request.rfind("GET /k?versionId=v1 HTTP/1.1", 0), 0u) << request;
  EXPECT_NE(request.find("Range: bytes=0-99\r\n"), std::string::npos);
  EXPECT_NE(request.find("If-None-Match: \"etag\"\r\n"), std::string::npos);
  EXPECT_NE(request.find("response-content-type: text/plain\r\n"), std::string::npos);

  options.RangeEndByte = 0;
  local.service->GetObject("b", "k", options, target);
  EXPECT_EQ(server.Requests().at(1).find("Range:"), std::string::npos);
}

TEST(CloudHTTP, VersionDeleteEncodesTheIdAndSendsMfaOnlyOverHttps) {
  TFakeHttpServer server(Response("HTTP/1.1 204 No Content", "", ""));
  TLocalService local(server.Port());
  local.info.MFASerialNumber = "serial";
  local.info.MFAAuthCode = "123456";
  EXPECT_TRUE(local.service->DeleteObjectVersion("b", "k", "a/b"));
  std::string request = server.Requests().at(0);
  EXPECT_EQ(request.rfind("DELETE /k?versionId=a%2Fb HTTP/1.1", 0), 0u) << request;
  EXPECT_EQ(request.find("x-amz-mfa"), std::string::npos);
}

TEST(CloudHTTP, ProxyFromTheSettingsWithoutCredential) {
  TFakeHttpServer proxy(Response("HTTP/1.1 200 OK", "", "via proxy"));
  TAmazonConnectionInfo info(".example.invalid");
  info.SetAccountName("A");
  info.SetAccountKey("B");
  info.RequestProxyHost = "127.0.0.1";
  info.RequestProxyPort = proxy.Port();
  TAmazonStorageService service(info);
  std::ostringstream target;
  EXPECT_TRUE(service.GetObject("b", "k", target));
  EXPECT_EQ(target.str(), "via proxy");
  std::string request = proxy.Requests().at(0);
  EXPECT_EQ(request.rfind("GET http://b.s3.example.invalid/k HTTP/1.1", 0), 0u) << request;
  EXPECT_EQ(request.find("Proxy-Authorization"), std::string::npos);
}

TEST(CloudHTTP, TransportFailuresRaiseLibcurlDescriptions) {
  int closedPort;
  {
    TFakeHttpServer gone("");
    closedPort = gone.Port();
  }
  struct {
    std::string url;
    std::string part;
  } cases[] = {
      {"http://127.0.0.1:" + std::to_string(closedPort) + "/", "onnect"},
      {"http://no-such-host.invalid/", "resolve"},
  };
  for (const auto& c : cases) {
    TCloudHTTP http;
    http.Retry.maxRetries = 0;  // the failure itself, not its retries
    try {
      http.Get(c.url);
      ADD_FAILURE() << "no exception for " << c.url;
    } catch (const std::runtime_error& error) {
      EXPECT_NE(std::string(error.what()).find(c.part), std::string::npos) << error.what();
    }
  }
}

TEST(CloudHTTP, TlsFailureAndTimeoutRaise) {
  // A server that speaks plain HTTP where TLS is expected fails the handshake.
  TFakeHttpServer plain(Response("HTTP/1.1 200 OK", "", ""), true);
  TCloudHTTP tls;
  tls.Retry.maxRetries = 0;
  tls.SetTimeoutMs(5000);
  EXPECT_THROW(tls.Get("https://127.0.0.1:" + std::to_string(plain.Port()) + "/"),
               std::runtime_error);

  // A listener that never answers runs into the time-out.
  TLoopbackListener silent(0, 1);
  TCloudHTTP slow;
  slow.Retry.maxRetries = 0;
  slow.SetTimeoutMs(300);
  try {
    slow.Get(silent.Url());
    ADD_FAILURE() << "no time-out";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("imed out"), std::string::npos) << error.what();
  }
}

TEST(CloudHTTP, DecodesTextByByteOrderMarkOrCharset) {
  EXPECT_EQ(TCloudHTTP::DecodeText("\xEF\xBB\xBFok", "utf-8"), "ok");
  EXPECT_EQ(TCloudHTTP::DecodeText(std::string("\xFF\xFEo\0k\0", 6), ""), "ok");
  EXPECT_EQ(TCloudHTTP::DecodeText("\xE7", "iso-8859-1"), "\xC3\xA7");
  EXPECT_EQ(TCloudHTTP::DecodeText("\xC3\xA7", ""), "\xC3\xA7");
}

TEST(CloudResponseInfo, AssignCopiesAndRefusesOtherClasses) {
  TCloudResponseInfo source;
  source.StatusCode = 403;
  source.StatusMessage = "Forbidden";
  source.SetHeaders(std::make_unique<TNameValueList>(TNameValueList{{"a", "1"}}));
  TCloudResponseInfo target;
  target.SetHeaders(std::make_unique<TNameValueList>(TNameValueList{{"old", "x"}}));
  target.Assign(source);
  EXPECT_EQ(target.StatusCode, 403);
  EXPECT_EQ(target.StatusMessage, "Forbidden");
  EXPECT_EQ(target.Headers()->Count(), 1u);
  EXPECT_EQ(target.Headers()->Values("a"), "1");

  struct TOther : TAssignable {
    std::string ClassName() const override { return "TOther"; }
  } other;
  try {
    target.Assign(other);
    FAIL();
  } catch (const EConvertError& error) {
    EXPECT_STREQ(error.what(), "Invalid source class. TCloudResponseInfo object expected.");
  }
}
