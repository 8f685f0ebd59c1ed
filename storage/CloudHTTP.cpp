/*
 * Sends the storage client's HTTP requests through a transport, with retries, size limits and text
 * decoding. The verb methods end in Perform, either directly when the caller supplies a stream or
 * through PerformToBytes and PerformToText when the body is returned. Perform normalises the URL,
 * then repeats the exchange until an answer is final or a failure may not be retried. Each try
 * refills FResponse, and the body of a non-2xx answer goes to FErrorBody, so callers read the
 * outcome from there after the call. Custom headers, credentials and proxy have to be set before
 * the verb method.
 */
#include "storage/CloudHTTP.h"

#include <curl/curl.h>

#include <cctype>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "base/PercentEncode.h"
#include "base/Text.h"
#include "storage/NameValueList.h"

namespace {

using base::AppendUtf8;
using base::Utf16ToUtf8;

using TUrlHandle = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

void CheckUrl(CURLUcode code, const std::string& url) {
  if (code != CURLUE_OK) {
    throw std::runtime_error(std::string(curl_url_strerror(code)) + ": " + url);
  }
}

std::string GetPart(CURLU* handle, CURLUPart part) {
  char* value = nullptr;
  // A part the URL does not have counts as empty, not as an error. The text is allocated by
  // libcurl, so it is copied and released with curl_free.
  if (curl_url_get(handle, part, &value, 0) != CURLUE_OK || value == nullptr) return std::string();
  std::string text(value);
  curl_free(value);
  return text;
}

// S3 compares escapes in their upper-case form; libcurl writes them in lower case.
std::string UpperCaseEscapes(std::string text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    // Touches the two characters after "%", so "%2f" becomes "%2F"; the second bound covers an
    // escape cut off at the end of the text.
    for (std::size_t j = i + 1; j <= i + 2 && j < text.size(); ++j) {
      text[j] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[j])));
    }
  }
  return text;
}

std::string EncodeQueryBytes(const std::string& query) {
  std::string result;
  for (char c : query) {
    auto byte = static_cast<unsigned char>(c);
    // Only spaces, control bytes, DEL and non-ASCII bytes are escaped. "%", "&" and "=" pass
    // through, so an already encoded query is not encoded twice: "a b%2F" becomes "a%20b%2F".
    if (byte <= 0x20 || byte >= 0x7F) {
      base::AppendPercentEscape(result, byte);
    } else {
      result += c;
    }
  }
  return result;
}

bool IsSuccess(int status) { return status >= 200 && status < 300; }

void RefuseLargerThan(int64_t limit, int64_t size, const TCloudHTTPResponse& answer) {
  // A limit of zero or less means no limit. A negative size also passes, as it is never above a
  // positive limit.
  if (limit <= 0 || size <= limit) return;
  throw http::ETransportError(http::TFailure::TooLarge,
                              "Resposta " + std::to_string(answer.StatusCode) +
                                  (answer.StatusText.empty() ? "" : " " + answer.StatusText) +
                                  " recusada: maior que " + std::to_string(limit) + " bytes");
}

}  // namespace

std::string TCloudHTTPResponse::Charset() const {
  for (const auto& [name, value] : Headers) {
    if (!base::SameText(base::Trim(name), "Content-Type")) continue;
    // Lower case lets DecodeText compare names directly: `text/xml; charset="UTF-8"` yields utf-8.
    // Only the first Content-Type header is considered, and the result is empty when it names no
    // charset.
    std::string lower = LowerCase(value);
    std::size_t at = lower.find("charset=");
    if (at == std::string::npos) return std::string();
    std::string charset = base::Trim(lower.substr(at + 8));
    charset = charset.substr(0, charset.find(';'));
    if (charset.size() >= 2 && charset.front() == '"')
      charset = charset.substr(1, charset.size() - 2);
    return charset;
  }
  return std::string();
}

TRequestTarget TCloudHTTP::PrepareUrl(const std::string& url) {
  std::size_t schemeEnd = url.find("://");
  // CheckUrl throws for this code, so schemeEnd is a valid position from here on.
  if (schemeEnd == std::string::npos) CheckUrl(CURLUE_BAD_SCHEME, url);
  std::size_t authorityEnd = url.find_first_of("/?", schemeEnd + 3);
  std::string origin = url.substr(0, authorityEnd);
  std::string rest = authorityEnd == std::string::npos ? std::string() : url.substr(authorityEnd);
  std::size_t queryStart = rest.find('?');
  std::string path = rest.substr(0, queryStart);
  std::string query = queryStart == std::string::npos ? std::string() : rest.substr(queryStart + 1);
  if (path.empty()) path = "/";

  TUrlHandle handle(curl_url(), &curl_url_cleanup);
  CheckUrl(curl_url_set(handle.get(), CURLUPART_URL, (origin + "/").c_str(), 0), url);
  CheckUrl(curl_url_set(handle.get(), CURLUPART_PATH, path.c_str(), CURLU_URLENCODE), url);
  std::string encodedPath = UpperCaseEscapes(GetPart(handle.get(), CURLUPART_PATH));
  // Set again without CURLU_URLENCODE, since the path now holds escapes whose "%" must not be
  // escaped a second time.
  CheckUrl(curl_url_set(handle.get(), CURLUPART_PATH, encodedPath.c_str(), 0), url);
  if (!query.empty()) {
    // This lets libcurl reject a bad query; the query actually used is built below from the same
    // encoding.
    CheckUrl(curl_url_set(handle.get(), CURLUPART_QUERY, EncodeQueryBytes(query).c_str(), 0), url);
  }
  // libcurl writes escapes in lower case when it puts a URL back together; S3 compares
  // them in upper case, so the URL is joined here from the parts as encoded above.
  TRequestTarget target;
  target.Path = encodedPath;
  target.Query = query.empty() ? std::string() : UpperCaseEscapes(EncodeQueryBytes(query));
  // Empty unless the URL names a port, so ":7480" is kept and no default port is added.
  std::string port = GetPart(handle.get(), CURLUPART_PORT);
  target.Url = GetPart(handle.get(), CURLUPART_SCHEME) + "://" +
               GetPart(handle.get(), CURLUPART_HOST) + (port.empty() ? std::string() : ":" + port) +
               target.Path + (target.Query.empty() ? std::string() : "?" + target.Query);
  return target;
}

TCloudHTTP::TCloudHTTP(std::shared_ptr<http::ITransport> transport)
    : FTransport(std::move(transport)) {}

TCloudHTTP::~TCloudHTTP() = default;

void TCloudHTTP::SetProxyParams(const TProxyParams& params) {
  FProxyParams = params;
  // Perform hands only FOptions to the transport, so the proxy fields are copied there as well.
  FOptions.proxyHost = params.ProxyServer;
  FOptions.proxyPort = params.ProxyPort;
  FOptions.proxyUser = params.ProxyUsername;
  FOptions.proxyPassword = params.ProxyPassword;
}

void TCloudHTTP::SetAuthentication(const std::string& AUser, const std::string& APassword) {
  FUser = AUser;
  FPassword = APassword;
}

void TCloudHTTP::SetCustomHeader(const std::string& name, const std::string& value) {
  // Names match without regard to case and an existing entry is overwritten in place, so a header
  // set here is held once.
  for (auto& entry : FCustomHeaders) {
    if (base::SameText(entry.first, name)) {
      entry.second = value;
      return;
    }
  }
  FCustomHeaders.emplace_back(name, value);
}

std::string TCloudHTTP::CustomHeader(const std::string& name) const {
  for (const auto& entry : FCustomHeaders) {
    if (base::SameText(entry.first, name)) return entry.second;
  }
  return std::string();
}

// Runs one request to its final answer. An HTTP error status is not an exception: the call returns
// normally with FResponse and FErrorBody filled. Exceptions are left for transport failures that
// cannot be retried, refused sizes, bad URLs and a response stream that fails. restartBody has to
// undo what was already written to responseBody; without it, a failure after the first delivered
// byte is passed on to the caller.
void TCloudHTTP::Perform(const std::string& verb, const std::string& url, std::istream* body,
                         std::ostream& responseBody, const std::function<void()>& restartBody) {
  http::TRequest request;
  request.method = verb;
  request.url = PrepareUrl(url).Url;
  request.headers = FCustomHeaders;
  request.body = body;
  request.user = FUser;
  request.password = FPassword;
  std::istringstream emptyBody;
  if ((verb == "PUT" || verb == "POST") && body == nullptr) request.body = &emptyBody;
  // The caller's stream need not stand at its beginning; a retry returns to this position, not to
  // zero.
  const std::streampos bodyStart = request.body ? request.body->tellg() : std::streampos(-1);

  http::TRetrier retrier(Retry, Hooks, verb, request.url, FOptions.keepAliveIntervalMs);
  for (;;) {
    retrier.BeginTry();
    // Cleared for each try, so a connection that fails before any answer is recorded with status 0
    // and not with the previous try's status.
    FResponse.reset();
    int64_t received = 0;
    int64_t delivered = 0;
    bool retryAnswer = false;  // a transient answer whose body is not kept
    bool errorAnswer = false;  // its body goes to FErrorBody, never to the caller's stream
    int64_t bodyLimit = 0;
    http::THandlers handlers;
    handlers.onResponse = [&](const http::TResponse& answer) {
      FResponse.emplace();
      FResponse->StatusCode = answer.status;
      FResponse->StatusText = answer.statusText;
      FResponse->Headers = answer.headers;
      FErrorBody.clear();
      // CanRetry is asked as the answer arrives: when no try is left, a 503 is treated as final
      // and its body is kept for the caller.
      retryAnswer = http::IsTransientStatus(answer.status) && retrier.CanRetry();
      errorAnswer = !IsSuccess(answer.status);
      bodyLimit = errorAnswer ? kMaxErrorBody : MaxBodyBytes;
      // A HEAD answer announces the size of a body it does not send.
      if (verb != "HEAD") RefuseLargerThan(bodyLimit, answer.contentLength, *FResponse);
    };
    handlers.onBody = [&](const char* data, size_t size) {
      received += static_cast<int64_t>(size);
      // Checked before the piece is stored, because the announced length may be missing. With a
      // limit of 65536 and pieces of 16384 bytes, the fifth piece raises and is not written.
      RefuseLargerThan(bodyLimit, received, *FResponse);
      if (retryAnswer) return;
      if (errorAnswer) {
        FErrorBody.append(data, size);
        return;
      }
      if (!responseBody.write(data, static_cast<std::streamsize>(size)))
        throw std::runtime_error("Não foi possível gravar o corpo da resposta");
      delivered += static_cast<int64_t>(size);
    };
    handlers.onConnection = [&](http::TConnection used) { retrier.Connected(used); };
    auto startAgain = [&] {
      // The output is reset only if something reached it; bytes of error answers never do.
      if (delivered > 0 && restartBody) restartBody();
      if (request.body && bodyStart != std::streampos(-1)) {
        // A body read to its end can carry the fail bit, and seekg does nothing while that is set.
        request.body->clear();
        request.body->seekg(bodyStart);
      }
    };
    try {
      http::TResponse answer =
          FTransport->Perform(request, FOptions, handlers, http::ControlOf(Hooks));
      retrier.Record(answer.status, received, std::string());
      // Success and permanent errors such as 404 both leave here; only a transient answer with
      // tries left goes on to wait and start again.
      if (!retryAnswer) return;
      retrier.AnnounceAndWait(answer.StatusLine(), answer.Header("Retry-After"), 0);
      startAgain();
    } catch (const http::ETransportError& failure) {
      retrier.Record(FResponse ? FResponse->StatusCode : 0, received, failure.what());
      bool canStartAgain = delivered == 0 || restartBody;
      // RetryAfter stands last, so it is consulted only when the failure is transient and the
      // output can be started again.
      if (!http::IsTransientFailure(failure.Kind()) || !canStartAgain ||
          !retrier.RetryAfter(failure.what(), std::string(), 0))
        throw;
      startAgain();
    }
  }
}

std::string TCloudHTTP::DecodeText(const std::string& bytes, const std::string& charset) {
  // A byte order mark outranks the charset of the header and is removed from the text.
  if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) return bytes.substr(3);
  if (bytes.rfind("\xFF\xFE", 0) == 0) return Utf16ToUtf8(bytes.substr(2), false);
  if (bytes.rfind("\xFE\xFF", 0) == 0) return Utf16ToUtf8(bytes.substr(2), true);
  if (charset == "iso-8859-1" || charset == "latin1" || charset == "windows-1252") {
    std::string out;
    // Each byte is taken as the code point of the same number, so 0xE9 becomes U+00E9, two bytes
    // in UTF-8.
    for (char c : bytes) AppendUtf8(out, static_cast<unsigned char>(c));
    return out;
  }
  if (charset == "utf-16le" || charset == "utf-16") return Utf16ToUtf8(bytes, false);
  if (charset == "utf-16be") return Utf16ToUtf8(bytes, true);
  // UTF-8, an empty charset and unknown names all end here, with the bytes unchanged.
  return bytes;
}

std::string TCloudHTTP::PerformToBytes(const std::string& verb, const std::string& url,
                                       std::istream* body) {
  std::ostringstream received;
  // Emptying the buffer before a retry keeps the start of a broken download from being joined to
  // the full one, and so makes retries possible after partial delivery.
  Perform(verb, url, body, received, [&received] { received.str(std::string()); });
  return FResponse && !IsSuccess(FResponse->StatusCode) ? FErrorBody : received.str();
}

std::string TCloudHTTP::PerformToText(const std::string& verb, const std::string& url,
                                      std::istream* body) {
  std::string bytes = PerformToBytes(verb, url, body);
  return DecodeText(bytes, FResponse ? FResponse->Charset() : std::string());
}

std::string TCloudHTTP::Get(const std::string& AURL) { return PerformToText("GET", AURL, nullptr); }

void TCloudHTTP::Get(const std::string& AURL, std::ostream& AResponseContent) {
  // No restart function is passed, so a download that breaks after its first byte is not repeated.
  // The stream receives nothing from an error answer.
  Perform("GET", AURL, nullptr, AResponseContent);
}

std::string TCloudHTTP::GetBytes(const std::string& AURL) {
  return PerformToBytes("GET", AURL, nullptr);
}

std::string TCloudHTTP::Put(const std::string& AURL, std::istream& Source) {
  return PerformToText("PUT", AURL, &Source);
}

std::string TCloudHTTP::Put(const std::string& AURL) { return PerformToText("PUT", AURL, nullptr); }

std::string TCloudHTTP::Post(const std::string& AURL, std::istream& Source) {
  // The text is read as UTF-8 whatever charset the answer names, unless a byte order mark says
  // otherwise.
  return DecodeText(PerformToBytes("POST", AURL, &Source), "utf-8");
}

std::string TCloudHTTP::Delete(const std::string& AURL) {
  return PerformToText("DELETE", AURL, nullptr);
}

std::string TCloudHTTP::Delete(const std::string& AURL, std::ostream& AResponseStream) {
  std::string bytes = PerformToBytes("DELETE", AURL, nullptr);
  // The stream gets the bytes as received, including the body of an error answer, while the return
  // value is the decoded text.
  AResponseStream << bytes;
  return DecodeText(bytes, FResponse ? FResponse->Charset() : std::string());
}

// There is no body to return; status and headers are left in FResponse.
void TCloudHTTP::Head(const std::string& AURL) { PerformToBytes("HEAD", AURL, nullptr); }

void TCloudHTTP::Merge(const std::string& AURL, std::istream& RequestStream) {
  PerformToBytes("MERGE", AURL, &RequestStream);
}

std::string TCloudHTTP::Options(const std::string& AURL) {
  return PerformToText("OPTIONS", AURL, nullptr);
}

void TCloudHTTP::Options(const std::string& AURL, std::ostream& AResponseContent) {
  Perform("OPTIONS", AURL, nullptr, AResponseContent);
}
