// The libcurl transport. One global init for the program; each request has its own easy
// handle, driven through a multi handle so the caller's keep-alive runs while nothing
// arrives. The multi handles outlive their requests: their connection caches keep the
// connections open for the next request to the same host.
#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <sstream>
#include <vector>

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

// TLS sessions and resolved names, shared by every request of the program whatever its
// thread. Connections are not shared this way: libcurl does not support a connection cache
// used by several threads at once.
class TShare {
 public:
  TShare() : FShare(curl_share_init()) {
    if (FShare == nullptr) return;  // requests then run without it
    curl_share_setopt(FShare, CURLSHOPT_LOCKFUNC, Lock);
    curl_share_setopt(FShare, CURLSHOPT_UNLOCKFUNC, Unlock);
    curl_share_setopt(FShare, CURLSHOPT_USERDATA, this);
    curl_share_setopt(FShare, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    curl_share_setopt(FShare, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  }
  ~TShare() { curl_share_cleanup(FShare); }
  TShare(const TShare&) = delete;
  TShare& operator=(const TShare&) = delete;
  CURLSH* Get() const { return FShare; }

 private:
  static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<TShare*>(self)->FLocks.at(data).lock();
  }
  static void Unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<TShare*>(self)->FLocks.at(data).unlock();
  }

  std::array<std::mutex, CURL_LOCK_DATA_LAST> FLocks;
  CURLSH* FShare;
};

// A multi handle that one request at a time drives; its connection cache keeps the
// connections of the requests it ran.
struct TLane {
  TMulti multi;
  std::vector<std::string> origins;  // where its kept connections may lead, latest last
};

// The lanes of the program. A request takes a free lane that has been to its origin, so
// that it finds its connection there; the lanes tend to split by host, and the parallel
// downloads get one lane each.
class TLanes {
 public:
  static constexpr size_t kMaxLanes = 16;
  static constexpr size_t kOriginsPerLane = 4;
  static constexpr long kConnectionsPerLane = 8;

  TLane& Take(const std::string& origin) {
    std::lock_guard<std::mutex> guard(FMutex);
    auto visited = std::find_if(FFree.rbegin(), FFree.rend(), [&origin](const TLane* lane) {
      return std::find(lane->origins.begin(), lane->origins.end(), origin) != lane->origins.end();
    });
    if (visited != FFree.rend()) return TakeFree(std::next(visited).base());
    if (FLanes.size() < kMaxLanes || FFree.empty()) return NewLane();
    return TakeFree(FFree.begin());  // the one idle longest
  }

  void Give(TLane& lane, const std::string& origin) {
    std::lock_guard<std::mutex> guard(FMutex);
    auto& origins = lane.origins;
    origins.erase(std::remove(origins.begin(), origins.end(), origin), origins.end());
    origins.push_back(origin);
    if (origins.size() > kOriginsPerLane) origins.erase(origins.begin());
    FFree.push_back(&lane);
  }

 private:
  TLane& TakeFree(std::vector<TLane*>::iterator position) {
    TLane& lane = **position;
    FFree.erase(position);
    return lane;
  }

  TLane& NewLane() {
    auto lane = std::make_unique<TLane>();
    lane->multi.reset(curl_multi_init());
    if (!lane->multi)
      throw ETransportError(TFailure::Other, "Não foi possível iniciar uma requisição HTTP");
    curl_multi_setopt(lane->multi.get(), CURLMOPT_MAXCONNECTS, kConnectionsPerLane);
    FLanes.push_back(std::move(lane));
    return *FLanes.back();
  }

  std::mutex FMutex;
  std::vector<std::unique_ptr<TLane>> FLanes;
  std::vector<TLane*> FFree;  // given back latest last
};

// Holds a lane for the length of one request.
class TLaneLease {
 public:
  TLaneLease(TLanes& lanes, std::string origin)
      : FLanes(lanes), FOrigin(std::move(origin)), FLane(lanes.Take(FOrigin)) {}
  ~TLaneLease() { FLanes.Give(FLane, FOrigin); }
  TLaneLease(const TLaneLease&) = delete;
  TLaneLease& operator=(const TLaneLease&) = delete;
  CURLM* Multi() const { return FLane.multi.get(); }

 private:
  TLanes& FLanes;
  std::string FOrigin;
  TLane& FLane;
};

// Scheme, host and port of a URL and the proxy in between: what a kept connection serves.
std::string OriginOf(const std::string& url, const std::string& proxy) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parts(curl_url(), curl_url_cleanup);
  if (!parts || curl_url_set(parts.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return url;
  std::string origin;
  for (CURLUPart part : {CURLUPART_SCHEME, CURLUPART_HOST, CURLUPART_PORT}) {
    char* text = nullptr;
    if (curl_url_get(parts.get(), part, &text, CURLU_DEFAULT_PORT) == CURLUE_OK) {
      origin += text;
      curl_free(text);
    }
    origin += ' ';
  }
  return origin + proxy;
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
  std::streamoff bodyStart = request.body ? std::streamoff(request.body->tellg()) : -1;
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

// libcurl rewinds the body to send it again over a fresh connection when a kept one turns
// out closed. Offsets count from where the body started.
int OnSeekBody(void* userData, curl_off_t offset, int origin) {
  auto& exchange = *static_cast<TExchange*>(userData);
  std::istream* body = exchange.request.body;
  if (body == nullptr || origin != SEEK_SET || exchange.bodyStart < 0)
    return CURL_SEEKFUNC_CANTSEEK;
  body->clear();
  body->seekg(exchange.bodyStart + static_cast<std::streamoff>(offset));
  return body->fail() ? CURL_SEEKFUNC_CANTSEEK : CURL_SEEKFUNC_OK;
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

// An empty proxy also keeps libcurl from reading the environment's proxy variables.
std::string ProxyFor(const TRequest& request, const TOptions& options) {
  return options.proxyHost.empty() ? platform::SystemProxyFor(request.url) : options.proxyHost;
}

void ApplyOptions(CURL* c, const TRequest& request, const TOptions& options,
                  const std::string& proxy) {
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
    if (grown == nullptr) throw ETransportError(TFailure::Other, "Memória insuficiente");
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
      return Refused(curl) ? TFailure::Refused : TFailure::Connect;
    case CURLE_OPERATION_TIMEDOUT: {
      if (text.rfind("Operation too slow", 0) == 0) return TFailure::TooSlow;
      curl_off_t connected = 0;
      curl_easy_getinfo(curl, CURLINFO_CONNECT_TIME_T, &connected);
      return connected == 0 ? TFailure::ConnectTimeout : TFailure::Timeout;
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

// Methods that a server may receive twice without harm: the only ones sent again after a
// kept connection closed under them.
bool Idempotent(const std::string& method) {
  for (const char* safe : {"GET", "HEAD", "PUT", "DELETE", "OPTIONS"})
    if (method == safe) return true;
  return false;
}

// Puts the request's body back where it started; false when the stream cannot go there.
bool RewindBody(const TRequest& request, std::streamoff start) {
  if (request.body == nullptr) return true;
  if (start < 0) return false;
  request.body->clear();
  request.body->seekg(start);
  return !request.body->fail();
}

// One sending of a request, over an easy handle of its own.
class TCurlRequest {
 public:
  TCurlRequest(const TRequest& request, const TOptions& options, const THandlers& handlers,
               const std::string& proxy, CURLSH* share, bool freshConnection)
      : FHeaders(HeaderList(request)),
        FCurl(curl_easy_init()),
        FExchange{.request = request,
                  .handlers = handlers,
                  .curl = FCurl.get(),
                  .followRedirects = options.followRedirects} {
    if (!FCurl)
      throw ETransportError(TFailure::Other, "Não foi possível iniciar uma requisição HTTP");
    CURL* c = FCurl.get();
    Set(c, CURLOPT_ERRORBUFFER, FErrorText);
    ApplyOptions(c, request, options, proxy);
    ApplyMethod(c, request);
    Set(c, CURLOPT_HTTPHEADER, FHeaders.get());
    Set(c, CURLOPT_HEADERFUNCTION, OnHeader);
    Set(c, CURLOPT_HEADERDATA, &FExchange);
    Set(c, CURLOPT_WRITEFUNCTION, OnBody);
    Set(c, CURLOPT_WRITEDATA, &FExchange);
    Set(c, CURLOPT_READFUNCTION, OnReadBody);
    Set(c, CURLOPT_READDATA, &FExchange);
    Set(c, CURLOPT_SEEKFUNCTION, OnSeekBody);
    Set(c, CURLOPT_SEEKDATA, &FExchange);
    Set(c, CURLOPT_DEBUGFUNCTION, OnDebug);
    Set(c, CURLOPT_DEBUGDATA, &FExchange);
    Set(c, CURLOPT_VERBOSE, 1L);
    if (share != nullptr) Set(c, CURLOPT_SHARE, share);
    if (freshConnection) Set(c, CURLOPT_FRESH_CONNECT, 1L);
  }
  TCurlRequest(const TCurlRequest&) = delete;
  TCurlRequest& operator=(const TCurlRequest&) = delete;

  TExchange& Exchange() { return FExchange; }

  TConnection Connection() const {
    long opened = 0;
    curl_easy_getinfo(FCurl.get(), CURLINFO_NUM_CONNECTS, &opened);
    if (opened > 0) return TConnection::New;
    char* address = nullptr;
    curl_easy_getinfo(FCurl.get(), CURLINFO_PRIMARY_IP, &address);
    return address != nullptr && *address != '\0' ? TConnection::Reused : TConnection::None;
  }

  // A kept connection ended before a byte of the answer came. libcurl sends the request
  // again by itself when that happens before the body goes out, not while it goes out.
  bool LostKeptConnection(CURLcode result) const {
    const bool closed =
        result == CURLE_SEND_ERROR || result == CURLE_RECV_ERROR || result == CURLE_GOT_NOTHING;
    return closed && FExchange.response.status == 0 && FExchange.received == 0 &&
           !FExchange.handlerFailure && Connection() == TConnection::Reused;
  }

  // The answer, or the failure as this transport's exceptions.
  TResponse Finish(CURLcode result) {
    if (FExchange.handlerFailure) std::rethrow_exception(FExchange.handlerFailure);
    if (FExchange.longBody)
      throw ETransportError(TFailure::LongBody,
                            "O corpo é maior que o seu Content-Length de " +
                                std::to_string(FExchange.response.contentLength) + " bytes");
    if (result != CURLE_OK) {
      std::string text = *FErrorText ? FErrorText : curl_easy_strerror(result);
      if (result == CURLE_COULDNT_CONNECT && Refused(FCurl.get()) &&
          text.find("refused") == std::string::npos)
        text += ": Connection refused";
      throw ETransportError(KindOf(result, FCurl.get(), text), text);
    }
    if (!FExchange.answered) throw ETransportError(TFailure::Reset, "Nenhuma resposta do servidor");
    return FExchange.response;
  }

 private:
  char FErrorText[CURL_ERROR_SIZE] = "";  // outlives the handle that writes into it
  TList FHeaders;
  TEasy FCurl;
  TExchange FExchange;
};

void TellConnection(const THandlers& handlers, const TCurlRequest& request) {
  if (handlers.onConnection) handlers.onConnection(request.Connection());
}

class TCurlTransport : public ITransport {
 public:
  TCurlTransport() { InitCurlOnce(); }

  TResponse Perform(const TRequest& request, const TOptions& options, const THandlers& handlers,
                    const TControl& control) override {
    const std::string proxy = ProxyFor(request, options);
    TLaneLease lane(FLanes, OriginOf(request.url, proxy + ":" + std::to_string(options.proxyPort)));
    const std::streamoff bodyStart =
        request.body ? std::streamoff(request.body->tellg()) : std::streamoff(-1);
    for (bool fresh = false;; fresh = true) {
      TCurlRequest curlRequest(request, options, handlers, proxy, FShare.Get(), fresh);
      CURLcode result = CURLE_OK;
      try {
        result = Run(lane.Multi(), curlRequest.Exchange(), options, control);
      } catch (...) {
        TellConnection(handlers, curlRequest);
        throw;
      }
      // The server closed a kept connection as the request went out (its idle time-out):
      // sent again once over a fresh one, within the same try.
      if (!fresh && curlRequest.LostKeptConnection(result) && Idempotent(request.method) &&
          RewindBody(request, bodyStart))
        continue;
      TellConnection(handlers, curlRequest);
      return curlRequest.Finish(result);
    }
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
        throw ETransportError(TFailure::Stall, "Tempo esgotado na leitura: nenhum dado por " +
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

  // The share outlives every connection the lanes keep.
  TShare FShare;
  TLanes FLanes;
};

}  // namespace

std::shared_ptr<ITransport> CurlTransport() {
  static std::shared_ptr<ITransport> transport = std::make_shared<TCurlTransport>();
  return transport;
}

}  // namespace http
