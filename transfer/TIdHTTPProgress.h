#pragma once
// The progress download client: an HTTPS GET into a file that moves a progress bar by the
// bytes received. The bar and the window's message pump arrive as callbacks, so nothing
// here knows a widget.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "digest/DownloadDigests.h"
#include "http/Http.h"
#include "http/Retry.h"

// The progress bar a client moves, and the pump that lets its window repaint. Any member
// may be empty: a client without a bar moves nothing and pumps nothing.
struct TProgressBarSink {
  std::function<void(int)> setMaximum;
  std::function<void(int)> setPosition;
  std::function<int()> getMaximum;
  std::function<void()> processMessages;
  // The bytes the bar's maximum stands for, told with each maximum.
  std::function<void(int64_t)> setBytes;
};

using TSSLVersion = http::TTlsVersion;

// The client's TLS settings. Certificates are always verified, host name included.
struct TIdSSLIOHandlerSocketOpenSSL {
  struct TSSLOptions {
    TSSLVersion Method = TSSLVersion::TLSv1_2;  // the oldest version allowed
    std::string RootCertFile;                   // PEM of extra trusted authorities
  } SSLOptions;
};

class TIdHTTPProgress {
 public:
  TIdHTTPProgress();
  TIdHTTPProgress(const TIdHTTPProgress&) = delete;
  TIdHTTPProgress& operator=(const TIdHTTPProgress&) = delete;

  // Fetches the URL into the file, creating the file's folders. Only a 200 answer (or the
  // 206 of a resume) with a body of its announced length is a file. Transient failures
  // are retried as Retry says; a try that fails after some bytes resumes with Range and
  // If-Range, and a file that changed meanwhile is fetched whole again. The file appears
  // under its name only once the whole body has arrived; a failure leaves the destination
  // as it was and throws std::runtime_error with the last try's cause (http::ECancelled
  // when Hooks.cancelled said so).
  void DownloadFile(const std::string& aFileUrl, const std::string& aDestinationFile);

  // Asked with the digests of a whole body before it takes the destination's name; a throw
  // fails the download and leaves the destination as it was.
  std::function<void(const TDownloadDigests&)> CheckBeforeCommit;
  // An empty body is taken for a broken server's answer unless CheckBeforeCommit compares
  // every body with what was published: then a file published empty is one.
  bool CheckCoversEmptyBody = false;
  // The most bytes the file may hold (-1: no bound): a body past it fails at once, not
  // retried, before it fills the disk.
  int64_t MaxBytes = -1;
  // The digests that CheckBeforeCommit needs; the others are not computed.
  TDigestKinds Digests = TDigestKinds::Md5AndSha256;

  // MD5, SHA-256 and size of the file the last successful DownloadFile wrote.
  const TDownloadDigests& LastDigests() const { return FLastDigests; }

  // Size the server announced for the running transfer; 0 when none runs or none was
  // announced.
  int64_t BytesToTransfer() const { return FBytesToTransfer; }

  TProgressBarSink ProgressBar;
  TIdSSLIOHandlerSocketOpenSSL IOHndl;
  bool HandleRedirects = false;  // a redirect answer is a failed transfer
  // Longest wait for the next bytes; a stall of this long fails the transfer.
  long ReadTimeout = 30000;  // ms
  std::string ProxyHost;     // empty: no proxy (environment variables are not read)
  int ProxyPort = 0;
  // Longest time between two pumps of the window's messages (ProgressBar.processMessages)
  // while a transfer runs, whether bytes arrive or not.
  long PumpInterval = 40;  // ms
  // Slower than LowSpeedLimit bytes a second for LowSpeedTime seconds fails as a stall.
  long LowSpeedLimit = 1024;
  long LowSpeedTime = 60;  // s
  // Cancel (asked at every pump; removes what the transfer wrote), retry notices and the
  // record of every try. Hooks.keepAlive, when set, pumps instead of the bar's
  // processMessages.
  http::THooks Hooks;
  http::TRetryPolicy Retry;
  // Where requests go; tests give a fake.
  std::shared_ptr<http::ITransport> Transport = http::CurlTransport();

  // Work events of a transfer, in bytes; public so their arithmetic can be driven alone.
  void WorkBegin(int64_t aWorkCountMax);
  void Work(int64_t aWorkCount);
  void WorkEnd();

 private:
  http::TOptions TransportOptions() const;
  void Pump();
  struct TDownload;
  // One try of a download; true when the file is complete.
  void TryDownload(TDownload& aDownload, http::TRetrier& aRetrier);

  int64_t FBytesToTransfer = 0;
  int64_t FBarDivisor = 1;
  TDownloadDigests FLastDigests;  // the bar counts in 32 bits; larger files move it in steps
};
