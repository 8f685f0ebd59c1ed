#pragma once
// The progress download client: an HTTPS GET into a file that moves a progress bar by the
// bytes received. The bar and the window's message pump arrive as callbacks, so nothing
// here knows a widget.
#include <cstdint>
#include <functional>
#include <string>

// The progress bar a client moves, and the pump that lets its window repaint. Any member
// may be empty: a client without a bar moves nothing and pumps nothing.
struct TProgressBarSink {
  std::function<void(int)> setMaximum;
  std::function<void(int)> setPosition;
  std::function<int()> getMaximum;
  std::function<void()> processMessages;
};

enum class TSSLVersion { TLSv1_2, TLSv1_3 };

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

  // Fetches the URL into the file, creating the file's folders. The file appears under
  // its name only once the whole body has arrived; a failure leaves the destination as it
  // was and throws std::runtime_error with the cause.
  void DownloadFile(const std::string& aFileUrl, const std::string& aDestinationFile);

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
  // Shortest time between two pumps of the window's messages while bytes arrive.
  long PumpInterval = 40;  // ms

  // Work events of a transfer, in bytes; public so their arithmetic can be driven alone.
  void WorkBegin(int64_t aWorkCountMax);
  void Work(int64_t aWorkCount);
  void WorkEnd();

 private:
  int64_t FBytesToTransfer = 0;
  int64_t FBarDivisor = 1;  // the bar counts in 32 bits; larger files move it in steps
};
