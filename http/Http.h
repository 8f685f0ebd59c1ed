#pragma once
// The one HTTP layer of the program: storage requests and downloads both go through an
// ITransport. TLS, the CA file, the proxy, time-outs, the stall rule and the low-speed limit
// are set here and nowhere else. Plain C++; the caller's window arrives as callbacks.
#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace http {

using THeaders = std::vector<std::pair<std::string, std::string>>;

enum class TTlsVersion { TLSv1_2, TLSv1_3 };

// How requests reach the network. Every member has a safe default.
struct TOptions {
  std::string caFile;  // PEM of extra trusted authorities; empty: the system's own
  TTlsVersion minTls = TTlsVersion::TLSv1_2;
  std::string proxyHost;  // empty: the system's proxy for the URL, else none
  int proxyPort = 0;
  std::string proxyUser;  // with a user, the proxy gets this credential
  std::string proxyPassword;
  bool followRedirects = false;
  long totalTimeoutMs = 0;  // whole request; 0: none
  long connectTimeoutMs = 30000;
  long stallTimeoutMs = 30000;  // this long without a byte ends a request
  // Slower than this many bytes a second for lowSpeedSeconds ends a request as a stall does.
  long lowSpeedBytesPerSecond = 1024;
  long lowSpeedSeconds = 60;
  long keepAliveIntervalMs = 40;  // longest time between two calls of keepAlive
};

struct TRequest {
  std::string method = "GET";
  std::string url;
  THeaders headers;  // sent as given after the transport's own; "Name:" alone removes one
  std::istream* body = nullptr;  // read from its position to its end
  std::string user;              // server credential (Basic), none when empty
  std::string password;
};

struct TResponse {
  int status = 0;
  std::string statusText;      // of the status line
  std::string statusLine;      // the whole status line: "HTTP/1.1 404 Not Found"
  THeaders headers;            // in order, as received, name and value trimmed
  int64_t contentLength = -1;  // -1: none announced
  // The last value of a header (name letter case ignored), or empty.
  std::string Header(const std::string& name) const;
  // "404 Not Found"
  std::string StatusLine() const;
};

// What the caller does while a request runs. Every member may be empty.
struct TControl {
  // Called at least every keepAliveIntervalMs while the request waits, bytes or not.
  std::function<void()> keepAlive;
  // Asked as often; true aborts the request with ECancelled.
  std::function<bool()> cancelled;
};

// The connection a request went over.
enum class TConnection {
  None,    // no connection was made
  New,     // opened for this request
  Reused,  // kept open from an earlier request
};

// Receives the final answer. An exception thrown by a handler aborts the request and
// leaves Perform unchanged.
struct THandlers {
  std::function<void(const TResponse&)> onResponse;  // headers of the final answer
  std::function<void(const char* data, size_t size)> onBody;
  // Bytes of the body so far and the announced size (-1: none), at every keep-alive.
  std::function<void(int64_t received, int64_t announced)> onProgress;
  // Once the request is over, answered or not, before Perform returns or throws.
  std::function<void(TConnection)> onConnection;
};

enum class TFailure {
  Resolve,         // name not found
  Connect,         // unreachable: no route, network down
  Refused,         // the server's computer refused the connection: nothing listens there
  ConnectTimeout,  // no answer to the connection within its time-out
  Tls,             // handshake or certificate: never retried
  Timeout,         // the total time-out
  Stall,           // no byte for stallTimeoutMs
  TooSlow,         // under the low-speed limit for its time
  Reset,           // connection closed or reset while sending or receiving
  ShortBody,       // fewer bytes than announced
  LongBody,        // more bytes than announced
  TooLarge,        // more than the caller keeps of such an answer: never retried
  Other,
};

// A request that failed below HTTP: no complete answer.
class ETransportError : public std::runtime_error {
 public:
  ETransportError(TFailure kind, const std::string& text) : std::runtime_error(text), FKind(kind) {}
  TFailure Kind() const { return FKind; }

 private:
  TFailure FKind;
};

// The caller asked to stop.
class ECancelled : public std::runtime_error {
 public:
  ECancelled() : std::runtime_error("Transferência cancelada") {}
};

class ITransport {
 public:
  virtual ~ITransport() = default;
  // Sends one request and returns when its answer is complete, whatever its status.
  // Throws ETransportError, ECancelled, or what a handler threw.
  virtual TResponse Perform(const TRequest& request, const TOptions& options,
                            const THandlers& handlers, const TControl& control) = 0;
};

// The libcurl transport, shared by the whole program. Connections stay open between
// requests and are reused for the same host, TLS sessions are resumed; a kept connection
// that the server closed as the request went out is replaced by a fresh one within the
// same request.
std::shared_ptr<ITransport> CurlTransport();

// The URL as it may be shown or logged: without user information, fragment, signatures
// and secret query values ("https://user:pass@host/x?token=t" -> "https://host/x?token=***").
std::string RedactUrl(const std::string& url);

}  // namespace http
