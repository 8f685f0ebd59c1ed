// The libcurl transport. One global init for the program; each request has its own easy
// handle, driven through a multi handle so the caller's keep-alive runs while nothing
// arrives.
#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <sstream>

#include "base/Text.h"
#include "http/Http.h"
#include "platform/Platform.h"

namespace http {
namespace {

// Intervals only: the program's clock tells dates and may be fixed by tests.
using Clock = std::chrono::steady_clock;

struct TEasyDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct TMultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct TListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using TEasy = std::unique_ptr<CURL, TEasyDeleter>;
using TMulti = std::unique_ptr<CURLM, TMultiDeleter>;
using TList = std::unique_ptr<curl_slist, TListDeleter>;

// Keeps the easy handle attached to the multi handle for one request.
class TAttachment {
 public:
  TAttachment(CURLM* multi, CURL* curl) : FMulti(multi), FCurl(curl) {
    curl_multi_add_handle(FMulti, FCurl);
  }
  ~TAttachment() { curl_multi_remove_handle(FMulti, FCurl); }
  TAttachment(const TAttachment&) = delete;
  TAttachment& operator=(const TAttachment&) = delete;

 private:
  CURLM* FMulti;
  CURL* FCurl;
};

void InitCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// State of one request, shared with libcurl's callbacks. A callback never throws through
// libcurl: it keeps the exception and stops the transfer.
struct TExchange {
  const TRequest& request;
  const THandlers& handlers;
  CURL* curl;
  bool followRedirects;
  TResponse response{};
  bool answered = false;  // the final answer's headers are complete
  int64_t received = 0;
  bool longBody = false;
  std::exception_ptr handlerFailure{};
  Clock::time_point lastActivity = Clock::now();
};

size_t OnHeader(char* data, size_t size, size_t count, void* userData) {
  auto& exchange = *static_cast<TExchange*>(userData);
  const size_t length = size * count;
  exchange.lastActivity = Clock::now();
  const std::string line = base::Trim(std::string(data, length));
  if (line.rfind("HTTP/", 0) == 0) {
    exchange.response = TResponse();
    exchange.response.statusLine = line;
    std::istringstream parts(line);
    std::string version;
    parts >> version >> exchange.response.status;
    std::string text;
    std::getline(parts, text);
    exchange.response.statusText = base::Trim(text);
    return length;
  }
  if (!line.empty()) {
    std::size_t colon = line.find(':');
    if (colon != std::string::npos)
      exchange.response.headers.emplace_back(base::Trim(line.substr(0, colon)),
                                             base::Trim(line.substr(colon + 1)));
    return length;
  }
  // The end of one answer's headers: an interim answer, or a redirect being followed, has
  // another answer after it.
  const int status = exchange.response.status;
  if (status < 200) return length;
  if (exchange.followRedirects && status >= 300 && status < 400 &&
      !exchange.response.Header("Location").empty())
    return length;
  curl_off_t announced = -1;
  curl_easy_getinfo(exchange.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
  exchange.response.contentLength = announced;
  exchange.answered = true;
  try {
    if (exchange.handlers.onResponse) exchange.handlers.onResponse(exchange.response);
  } catch (...) {
    exchange.handlerFailure = std::current_exception();
    return 0;
  }
  return length;
}

size_t OnBody(char* data, size_t size, size_t count, void* userData) {
  auto& exchange = *static_cast<TExchange*>(userData);
  const size_t length = size * count;
  exchange.lastActivity = Clock::now();
  exchange.received += static_cast<int64_t>(length);
  const int64_t announced = exchange.response.contentLength;
  if (announced >= 0 && exchange.received > announced) {
    exchange.longBody = true;
    return 0;
  }
  try {
    if (exchange.handlers.onBody) exchange.handlers.onBody(data, length);
  } catch (...) {
    exchange.handlerFailure = std::current_exception();
    return 0;
  }
  return length;
}

size_t OnReadBody(char* buffer, size_t size, size_t count, void* userData) {
  auto& exchange = *static_cast<TExchange*>(userData);
  exchange.lastActivity = Clock::now();
  std::istream* body = exchange.request.body;
  if (body == nullptr) return 0;
  body->read(buffer, static_cast<std::streamsize>(size * count));
  return static_cast<size_t>(body->gcount());
}

// libcurl reads exactly the announced length and only tells in its own log that the
// server sent more: such an answer is not the file it claims to be.
int OnDebug(CURL*, curl_infotype type, char* data, size_t size, void* userData) {
  if (type != CURLINFO_TEXT) return 0;
  static const char kExcess[] = "Excess found";
  if (size >= sizeof kExcess - 1 && std::memcmp(data, kExcess, sizeof kExcess - 1) == 0)
    static_cast<TExchange*>(userData)->longBody = true;
  return 0;
}

std::streamoff RemainingSize(std::istream& stream) {
  stream.clear();
  std::streamoff position = stream.tellg();
  stream.seekg(0, std::ios::end);
  std::streamoff end = stream.tellg();
  stream.seekg(position, std::ios::beg);
  return position < 0 || end < position ? 0 : end - position;
}

void Set(CURL* curl, CURLoption option, auto value) {
  CURLcode result = curl_easy_setopt(curl, option, value);
  if (result != CURLE_OK) throw ETransportError(TFailure::Other, curl_easy_strerror(result));
}

void ApplyOptions(CURL* c, const TRequest& request, const TOptions& options) {
  Set(c, CURLOPT_URL, request.url.c_str());
  Set(c, CURLOPT_NOSIGNAL, 1L);
  // HTTP/1.1 keeps the status line's text.
  Set(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  Set(c, CURLOPT_SSL_VERIFYPEER, 1L);
  Set(c, CURLOPT_SSL_VERIFYHOST, 2L);
  Set(c, CURLOPT_SSLVERSION,
      options.minTls == TTlsVersion::TLSv1_3 ? CURL_SSLVERSION_TLSv1_3 : CURL_SSLVERSION_TLSv1_2);
  if (!options.caFile.empty()) Set(c, CURLOPT_CAINFO, options.caFile.c_str());
  Set(c, CURLOPT_FOLLOWLOCATION, options.followRedirects ? 1L : 0L);
  Set(c, CURLOPT_CONNECTTIMEOUT_MS, options.connectTimeoutMs);
  if (options.totalTimeoutMs > 0) Set(c, CURLOPT_TIMEOUT_MS, options.totalTimeoutMs);
  if (options.lowSpeedBytesPerSecond > 0 && options.lowSpeedSeconds > 0) {
    Set(c, CURLOPT_LOW_SPEED_LIMIT, options.lowSpeedBytesPerSecond);
    Set(c, CURLOPT_LOW_SPEED_TIME, options.lowSpeedSeconds);
  }
  // An empty proxy also keeps libcurl from reading the environment's proxy variables.
  std::string proxy = options.proxyHost;
  if (proxy.empty()) proxy = platform::SystemProxyFor(request.url);
  Set(c, CURLOPT_PROXY, proxy.c_str());
  if (!options.proxyHost.empty() && options.proxyPort > 0)
    Set(c, CURLOPT_PROXYPORT, static_cast<long>(options.proxyPort));
  if (!proxy.empty()) Set(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  if (!proxy.empty() && !options.proxyUser.empty()) {
    Set(c, CURLOPT_PROXYUSERNAME, options.proxyUser.c_str());
    Set(c, CURLOPT_PROXYPASSWORD, options.proxyPassword.c_str());
  }
  // Credentials written in a URL are never sent on their own.
  if (request.user.empty()) {
    Set(c, CURLOPT_HTTPAUTH, static_cast<unsigned long>(CURLAUTH_NONE));
  } else {
    Set(c, CURLOPT_HTTPAUTH, static_cast<unsigned long>(CURLAUTH_BASIC));
    Set(c, CURLOPT_USERNAME, request.user.c_str());
    Set(c, CURLOPT_PASSWORD, request.password.c_str());
  }
  Set(c, CURLOPT_BUFFERSIZE, 128L * 1024);
}

void ApplyMethod(CURL* c, const TRequest& request) {
  const std::string& verb = request.method;
  curl_off_t bodySize =
      request.body ? static_cast<curl_off_t>(RemainingSize(*request.body)) : curl_off_t(0);
  if (verb == "GET") {
    Set(c, CURLOPT_HTTPGET, 1L);
  } else if (verb == "HEAD") {
    Set(c, CURLOPT_NOBODY, 1L);
  } else if (verb == "POST") {
    Set(c, CURLOPT_POST, 1L);
    Set(c, CURLOPT_POSTFIELDSIZE_LARGE, bodySize);
  } else if (verb == "PUT" || request.body != nullptr) {
    Set(c, CURLOPT_UPLOAD, 1L);
    Set(c, CURLOPT_INFILESIZE_LARGE, bodySize);
  }
  if (verb != "GET" && verb != "HEAD" && verb != "POST" && verb != "PUT")
    Set(c, CURLOPT_CUSTOMREQUEST, verb.c_str());
}

// Every header goes out as given; libcurl adds nothing that would break a signature.
TList HeaderList(const TRequest& request) {
  TList list;
  auto add = [&list](const std::string& line) {
    curl_slist* grown = curl_slist_append(list.get(), line.c_str());
    if (grown == nullptr) throw ETransportError(TFailure::Other, "Out of memory");
    list.release();
    list.reset(grown);
  };
  bool hasExpect = false;
  bool hasContentType = false;
  for (const auto& [name, value] : request.headers) {
    hasExpect = hasExpect || base::SameText(name, "Expect");
    hasContentType = hasContentType || base::SameText(name, "Content-Type");
    add(value.empty() ? name + ":" : name + ": " + value);
  }
  if (!hasExpect) add("Expect:");
  if (!hasContentType) add("Content-Type:");
  return list;
}

// The system refused the connection (nothing listens there), as curl's own text may not say.
bool Refused(CURL* curl) {
  long error = 0;
  curl_easy_getinfo(curl, CURLINFO_OS_ERRNO, &error);
  constexpr long kWsaConnectionRefused = 10061;
  return error == ECONNREFUSED || error == kWsaConnectionRefused;
}

TFailure KindOf(CURLcode code, CURL* curl, const std::string& text) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return TFailure::Resolve;
    case CURLE_COULDNT_CONNECT:
      return TFailure::Connect;
    case CURLE_OPERATION_TIMEDOUT: {
      if (text.rfind("Operation too slow", 0) == 0) return TFailure::TooSlow;
      curl_off_t connected = 0;
      curl_easy_getinfo(curl, CURLINFO_CONNECT_TIME_T, &connected);
      return connected == 0 ? TFailure::Connect : TFailure::Timeout;
    }
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
      return TFailure::Tls;
    case CURLE_PARTIAL_FILE:
      return TFailure::ShortBody;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
      return TFailure::Reset;
    default:
      return TFailure::Other;
  }
}

class TCurlTransport : public ITransport {
 public:
  TCurlTransport() { InitCurlOnce(); }

  TResponse Perform(const TRequest& request, const TOptions& options, const THandlers& handlers,
                    const TControl& control) override {
    char errorText[CURL_ERROR_SIZE] = "";  // outlives the handle that writes into it
    TEasy curl(curl_easy_init());
    TMulti multi(curl_multi_init());
    if (!curl || !multi) throw ETransportError(TFailure::Other, "Cannot start an HTTP request");
    CURL* c = curl.get();
    TExchange exchange{.request = request,
                       .handlers = handlers,
                       .curl = c,
                       .followRedirects = options.followRedirects};
    Set(c, CURLOPT_ERRORBUFFER, errorText);
    ApplyOptions(c, request, options);
    ApplyMethod(c, request);
    TList headers = HeaderList(request);
    Set(c, CURLOPT_HTTPHEADER, headers.get());
    Set(c, CURLOPT_HEADERFUNCTION, OnHeader);
    Set(c, CURLOPT_HEADERDATA, &exchange);
    Set(c, CURLOPT_WRITEFUNCTION, OnBody);
    Set(c, CURLOPT_WRITEDATA, &exchange);
    Set(c, CURLOPT_READFUNCTION, OnReadBody);
    Set(c, CURLOPT_READDATA, &exchange);
    Set(c, CURLOPT_DEBUGFUNCTION, OnDebug);
    Set(c, CURLOPT_DEBUGDATA, &exchange);
    Set(c, CURLOPT_VERBOSE, 1L);

    CURLcode result = Run(multi.get(), exchange, options, control);
    if (exchange.handlerFailure) std::rethrow_exception(exchange.handlerFailure);
    if (exchange.longBody)
      throw ETransportError(TFailure::LongBody,
                            "The body is longer than its Content-Length of " +
                                std::to_string(exchange.response.contentLength) + " bytes");
    if (result != CURLE_OK) {
      std::string text = *errorText ? errorText : curl_easy_strerror(result);
      if (result == CURLE_COULDNT_CONNECT && Refused(c) &&
          text.find("refused") == std::string::npos)
        text += ": Connection refused";
      throw ETransportError(KindOf(result, c, text), text);
    }
    if (!exchange.answered) throw ETransportError(TFailure::Reset, "No answer from the server");
    return exchange.response;
  }

 private:
  static CURLcode Run(CURLM* multi, TExchange& exchange, const TOptions& options,
                      const TControl& control) {
    TAttachment attachment(multi, exchange.curl);
    const auto stall = std::chrono::milliseconds(options.stallTimeoutMs);
    const auto keepAlive = std::chrono::milliseconds(std::max(0L, options.keepAliveIntervalMs));
    auto lastKeepAlive = Clock::now();
    exchange.lastActivity = lastKeepAlive;
    for (int running = 1; running;) {
      CURLMcode code = curl_multi_perform(multi, &running);
      if (code != CURLM_OK) throw ETransportError(TFailure::Other, curl_multi_strerror(code));
      if (exchange.handlerFailure || exchange.longBody) break;
      auto now = Clock::now();
      if (now - lastKeepAlive >= keepAlive) {
        lastKeepAlive = now;
        if (control.cancelled && control.cancelled()) throw ECancelled();
        if (exchange.handlers.onProgress && exchange.answered)
          exchange.handlers.onProgress(exchange.received, exchange.response.contentLength);
        if (control.keepAlive) control.keepAlive();
      }
      if (running && options.stallTimeoutMs > 0 && now - exchange.lastActivity >= stall)
        throw ETransportError(TFailure::Stall, "Read timed out: no data for " +
                                                   std::to_string(options.stallTimeoutMs) + " ms");
      if (running) {
        auto wait = keepAlive;
        if (options.stallTimeoutMs > 0) wait = std::min(wait, stall);
        curl_multi_poll(multi, nullptr, 0, static_cast<int>(wait.count()), nullptr);
      }
    }
    CURLcode result = CURLE_OK;
    int pending = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &pending))
      if (message->msg == CURLMSG_DONE) result = message->data.result;
    return result;
  }
};

}  // namespace

std::shared_ptr<ITransport> CurlTransport() {
  static std::shared_ptr<ITransport> transport = std::make_shared<TCurlTransport>();
  return transport;
}

}  // namespace http
