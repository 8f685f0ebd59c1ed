#pragma once
// One HTTP exchange of the storage client, over the program's HTTP layer. The storage
// client makes one for a single request.
#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "http/Http.h"
#include "http/Retry.h"
#include "storage/AnswerLimits.h"

struct TProxyParams {
  std::string ProxyServer;  // empty: no proxy (the environment's proxy variables are ignored)
  int ProxyPort = 0;
  std::string ProxyUsername;
  std::string ProxyPassword;
};

struct TCloudHTTPResponse {
  int StatusCode = 0;
  std::string StatusText;                                    // from the status line
  std::vector<std::pair<std::string, std::string>> Headers;  // in order, as received
  std::string Charset() const;  // of the Content-Type header, lower case
};

// A URL as it goes on the wire: the object key is given unencoded and encoded here.
struct TRequestTarget {
  std::string Url;
  std::string Path;   // percent-encoded, upper-case hexadecimal digits
  std::string Query;  // without "?"; empty when there is none
};

class TCloudHTTP {
 public:
  explicit TCloudHTTP(std::shared_ptr<http::ITransport> transport = http::CurlTransport());
  ~TCloudHTTP();
  TCloudHTTP(const TCloudHTTP&) = delete;
  TCloudHTTP& operator=(const TCloudHTTP&) = delete;

  // Splits and encodes a URL with libcurl's URL parser: the path is percent-encoded byte by
  // byte (except "/"), the query keeps its escapes and gets spaces and non-ASCII bytes
  // encoded. Raises std::runtime_error for a URL the parser rejects.
  static TRequestTarget PrepareUrl(const std::string& url);

  int ResponseCode() const { return FResponse ? FResponse->StatusCode : 0; }
  std::string ResponseText() const { return FResponse ? FResponse->StatusText : std::string(); }
  const TCloudHTTPResponse* Response() const { return FResponse ? &*FResponse : nullptr; }

  const TProxyParams& ProxyParams() const { return FProxyParams; }
  // With a user name, the user and password become the proxy's credential.
  void SetProxyParams(const TProxyParams& params);
  // Only stored.
  std::function<void()> OnAuthCallback;
  void SetAuthentication(const std::string& AUser, const std::string& APassword);

  // A later value of the same name (letter case ignored) replaces the earlier one.
  void SetCustomHeader(const std::string& name, const std::string& value);
  std::string CustomHeader(const std::string& name) const;
  void SetCAFile(const std::string& path) { FOptions.caFile = path; }
  void SetTimeoutMs(long timeoutMs) { FOptions.totalTimeoutMs = timeoutMs; }
  // Transport settings of this exchange (the proxy is set through SetProxyParams).
  http::TOptions& Options() { return FOptions; }
  // The caller's keep-alive, cancel, retry and record hooks, and the retries of transient
  // failures (a refused connection, a reset, a stall, 500, 502, 503, 504, 429).
  http::THooks Hooks;
  http::TRetryPolicy Retry;
  // Most bytes of a 2xx body (0: any size, for a body that goes into a file). The body of
  // any other answer never reaches the caller's stream: up to kMaxErrorBody of it is kept
  // in ErrorBody, and a longer one fails the request.
  std::int64_t MaxBodyBytes = kMaxAnswerInMemory;
  const std::string& ErrorBody() const { return FErrorBody; }

  std::string Get(const std::string& AURL);
  void Get(const std::string& AURL, std::ostream& AResponseContent);
  // The body's bytes as received; a try cut short is retried from the start.
  std::string GetBytes(const std::string& AURL);
  // A method that returns the body gives the error body for an answer other than 2xx.
  std::string Put(const std::string& AURL, std::istream& Source);
  std::string Put(const std::string& AURL);
  std::string Post(const std::string& AURL, std::istream& Source);
  std::string Delete(const std::string& AURL);
  std::string Delete(const std::string& AURL, std::ostream& AResponseStream);
  void Head(const std::string& AURL);
  void Merge(const std::string& AURL, std::istream& RequestStream);
  std::string Options(const std::string& AURL);
  void Options(const std::string& AURL, std::ostream& AResponseContent);

  // Body bytes as text: a byte-order mark or the declared character set decides, else UTF-8.
  static std::string DecodeText(const std::string& bytes, const std::string& charset);

 private:
  // Sends one request, retrying transient failures; the body of the final answer goes to
  // the stream. A try that already wrote into the stream is retried only when
  // restartBody can take its bytes back. Transport failures raise.
  void Perform(const std::string& verb, const std::string& url, std::istream* body,
               std::ostream& responseBody, const std::function<void()>& restartBody = nullptr);
  std::string PerformToBytes(const std::string& verb, const std::string& url, std::istream* body);
  std::string PerformToText(const std::string& verb, const std::string& url, std::istream* body);

  std::shared_ptr<http::ITransport> FTransport;
  http::TOptions FOptions;
  std::optional<TCloudHTTPResponse> FResponse;
  std::string FErrorBody;
  TProxyParams FProxyParams;
  std::vector<std::pair<std::string, std::string>> FCustomHeaders;
  std::string FUser;
  std::string FPassword;
};
