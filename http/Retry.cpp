#include "http/Retry.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <random>
#include <thread>

#include "platform/Clock.h"

#ifdef _WIN32
#define timegm _mkgmtime
#endif

namespace http {
namespace {

using Clock = std::chrono::steady_clock;

long ElapsedMs(Clock::time_point since) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

double Jitter(double share) {
  static thread_local std::mt19937 generator{std::random_device{}()};
  std::uniform_real_distribution<double> spread(-share, share);
  return 1.0 + spread(generator);
}

// "Wed, 21 Oct 2026 07:28:00 GMT" as seconds since the epoch, or -1.
long long HttpDateSeconds(const std::string& text) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char month[4] = "";
  std::tm parts{};
  if (std::sscanf(text.c_str(), "%*3s, %2d %3s %4d %2d:%2d:%2d GMT", &parts.tm_mday, month,
                  &parts.tm_year, &parts.tm_hour, &parts.tm_min, &parts.tm_sec) != 6)
    return -1;
  auto found = std::find_if(std::begin(kMonths), std::end(kMonths),
                            [&](const char* name) { return std::string(name) == month; });
  if (found == std::end(kMonths)) return -1;
  parts.tm_mon = static_cast<int>(found - std::begin(kMonths));
  parts.tm_year -= 1900;
  return static_cast<long long>(timegm(&parts));
}

// Milliseconds a Retry-After value asks for, or -1 when it says nothing usable.
long RetryAfterMs(const std::string& value) {
  if (value.empty()) return -1;
  if (std::all_of(value.begin(), value.end(), [](char c) { return std::isdigit(c); }))
    return value.size() > 6 ? -1 : std::stol(value) * 1000;
  long long when = HttpDateSeconds(value);
  if (when < 0) return -1;
  auto now =
      std::chrono::duration_cast<std::chrono::seconds>(platform::clock::Now().time_since_epoch())
          .count();
  return static_cast<long>(std::max<long long>(0, (when - now) * 1000));
}

}  // namespace

bool IsTransientStatus(int status) {
  return status == 500 || status == 502 || status == 503 || status == 504 || status == 429;
}

bool IsTransientFailure(TFailure failure) {
  switch (failure) {
    case TFailure::Connect:
    case TFailure::Refused:
    case TFailure::ConnectTimeout:
    case TFailure::Timeout:
    case TFailure::Stall:
    case TFailure::TooSlow:
    case TFailure::Reset:
    case TFailure::ShortBody:
      return true;
    default:
      return false;
  }
}

long RetryDelayMs(const TRetryPolicy& policy, int retry, const std::string& retryAfter) {
  long asked = RetryAfterMs(retryAfter);
  if (asked >= 0) return std::min(asked, policy.maxRetryAfterMs);
  if (policy.delaysMs.empty()) return 0;
  size_t step = std::min<size_t>(std::max(retry, 1) - 1, policy.delaysMs.size() - 1);
  return static_cast<long>(policy.delaysMs[step] * Jitter(policy.jitter));
}

void WaitKeepingAlive(long delayMs, const THooks& hooks, long intervalMs) {
  const auto end = Clock::now() + std::chrono::milliseconds(delayMs);
  const auto step = std::chrono::milliseconds(std::max(1L, intervalMs));
  for (;;) {
    if (hooks.cancelled && hooks.cancelled()) throw ECancelled();
    if (hooks.keepAlive) hooks.keepAlive();
    auto now = Clock::now();
    if (now >= end) return;
    std::this_thread::sleep_for(std::min<Clock::duration>(step, end - now));
  }
}

TRetrier::TRetrier(const TRetryPolicy& policy, const THooks& hooks, std::string method,
                   const std::string& url, long keepAliveIntervalMs)
    : FPolicy(policy),
      FHooks(hooks),
      FMethod(std::move(method)),
      FUrl(RedactUrl(url)),
      FKeepAliveIntervalMs(keepAliveIntervalMs),
      FFirstTry(Clock::now()),
      FTryStart(FFirstTry) {}

void TRetrier::BeginTry() {
  ++FTry;
  FConnection = TConnection::None;
  FTryStart = Clock::now();
}

void TRetrier::Record(int status, int64_t bytes, const std::string& failure) const {
  if (!FHooks.onRecord) return;
  FHooks.onRecord(TRequestRecord{FMethod, FUrl, status, bytes, ElapsedMs(FTryStart), FTry, failure,
                                 FConnection});
}

bool TRetrier::CanRetry() const {
  return FTry <= FPolicy.maxRetries && ElapsedMs(FFirstTry) < FPolicy.overallMs;
}

bool TRetrier::RetryAfter(const std::string& failure, const std::string& retryAfter,
                          int64_t bytesKept) {
  if (!CanRetry()) return false;
  AnnounceAndWait(failure, retryAfter, bytesKept);
  return true;
}

void TRetrier::AnnounceAndWait(const std::string& failure, const std::string& retryAfter,
                               int64_t bytesKept) {
  long delay = RetryDelayMs(FPolicy, FTry, retryAfter);
  if (FHooks.onRetry)
    FHooks.onRetry(
        TRetryNotice{FMethod, FUrl, failure, FTry + 1, FPolicy.maxRetries + 1, delay, bytesKept});
  WaitKeepingAlive(delay, FHooks, FKeepAliveIntervalMs);
}

TControl ControlOf(const THooks& hooks, std::function<void()> pump) {
  TControl control;
  control.keepAlive = hooks.keepAlive ? hooks.keepAlive : std::move(pump);
  control.cancelled = hooks.cancelled;
  return control;
}

}  // namespace http
