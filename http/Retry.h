#pragma once
// Retries of transient failures, and what the caller learns of each try. Storage requests
// and downloads share the policy, the waits and the hooks.
#include <chrono>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "http/Http.h"

namespace http {

struct TRetryPolicy {
  int maxRetries = 3;  // tries after the first
  // Wait before retry 1, 2, 3...; the last value serves for any further one.
  std::vector<long> delaysMs = {500, 2000, 5000};
  double jitter = 0.2;           // each wait varies by up to this share, either way
  long maxRetryAfterMs = 30000;  // a server's Retry-After is honoured up to this
  // No retry starts once this long has passed since the first try of a request (or file).
  long overallMs = 15 * 60 * 1000;
};

// One retry about to happen: the caller logs "Falha ao baixar X: ...; nova tentativa 2 de 4
// em 2 s" from it.
struct TRetryNotice {
  std::string method;
  std::string url;        // without credentials or signature (RedactUrl)
  std::string failure;    // what failed: "503 Service Unavailable", the transport's text
  int nextTry = 0;        // 2 for the first retry
  int maxTries = 0;       // the first try and every retry
  long delayMs = 0;       // the wait before the next try
  int64_t bytesKept = 0;  // of a download, kept for the next try to resume from
};

// One request as the support log keeps it.
struct TRequestRecord {
  std::string method;
  std::string url;    // without credentials or signature (RedactUrl)
  int status = 0;     // 0: no answer
  int64_t bytes = 0;  // body bytes received
  long ms = 0;
  int tryNumber = 1;
  std::string failure;  // empty when the answer was complete
  TConnection connection = TConnection::None;
};

// The caller's part in every request. Every member may be empty.
struct THooks {
  // Called at least every keep-alive interval while a request or a wait before a retry
  // runs. Downloads pump through their ProgressBar.processMessages when this is empty.
  std::function<void()> keepAlive;
  // True ends the request or the wait at once with ECancelled.
  std::function<bool()> cancelled;
  std::function<void(const TRetryNotice&)> onRetry;
  std::function<void(const TRequestRecord&)> onRecord;
};

// An answer whose status is no success for the caller. Transient ones (500, 502, 503, 504,
// 429) may be retried; retryAfter holds the answer's Retry-After header.
class EHttpStatus : public std::runtime_error {
 public:
  // The message is the answer's status line as received.
  explicit EHttpStatus(const TResponse& response)
      : std::runtime_error(response.statusLine.empty() ? response.StatusLine()
                                                       : response.statusLine),
        FStatus(response.status),
        FRetryAfter(response.Header("Retry-After")) {}
  int Status() const { return FStatus; }
  const std::string& RetryAfter() const { return FRetryAfter; }

 private:
  int FStatus;
  std::string FRetryAfter;
};

bool IsTransientStatus(int status);
// Refused, reset, timed out, stalled, too slow or cut short; never a TLS verification.
bool IsTransientFailure(TFailure failure);

// The wait before retry `retry` (1 for the first): the policy's step with jitter, or the
// server's Retry-After (seconds or an HTTP date) when it gives one, up to the bound.
long RetryDelayMs(const TRetryPolicy& policy, int retry, const std::string& retryAfter);

// Waits, calling keepAlive at least every intervalMs; ECancelled when cancelled says so.
void WaitKeepingAlive(long delayMs, const THooks& hooks, long intervalMs);

// The tries of one request (or one file): counts them, records each, and decides and
// announces each retry.
class TRetrier {
 public:
  TRetrier(const TRetryPolicy& policy, const THooks& hooks, std::string method,
           const std::string& url, long keepAliveIntervalMs);

  int Try() const { return FTry; }
  // Starts the next try's clock.
  void BeginTry();
  // The connection the current try went over (THandlers::onConnection).
  void Connected(TConnection connection) { FConnection = connection; }
  // Gives the current try to the record hook.
  void Record(int status, int64_t bytes, const std::string& failure) const;
  // True when another try is allowed now (tries left and time left).
  bool CanRetry() const;
  // After a transient failure of the current try: when another try is allowed, announces
  // it, waits and returns true; otherwise returns false and the failure is final.
  bool RetryAfter(const std::string& failure, const std::string& retryAfter, int64_t bytesKept);
  // Announces the next try and waits for it; the caller checked CanRetry.
  void AnnounceAndWait(const std::string& failure, const std::string& retryAfter,
                       int64_t bytesKept);

 private:
  const TRetryPolicy& FPolicy;
  const THooks& FHooks;
  std::string FMethod;
  std::string FUrl;
  long FKeepAliveIntervalMs;
  int FTry = 0;
  TConnection FConnection = TConnection::None;
  std::chrono::steady_clock::time_point FFirstTry;
  std::chrono::steady_clock::time_point FTryStart;
};

// TControl of a request from the caller's hooks; `pump` serves when hooks has no keepAlive.
TControl ControlOf(const THooks& hooks, std::function<void()> pump = nullptr);

}  // namespace http
