#include "transfer/TIdHTTPProgress.h"

#include <algorithm>
#include <climits>
#include <stdexcept>

#include "platform/Platform.h"
#include "transfer/PartialFile.h"

namespace {

void CreateFolderOf(const std::string& aPath) {
  const char separators[] = {platform::kSeparator, '/', '\0'};
  size_t last = aPath.find_last_of(separators);
  if (last == std::string::npos || last == 0) return;
  std::string folder = aPath.substr(0, last);
  if (!platform::CreateFolders(folder)) throw std::runtime_error("Cannot create folder " + folder);
}

// Only a whole file is an answer: a redirect, an error page or "no content" is not.
void CheckAnswer(const http::TResponse& aResponse) {
  if (aResponse.status != 200) throw std::runtime_error(aResponse.StatusLine());
}

}  // namespace

TIdHTTPProgress::TIdHTTPProgress() = default;

void TIdHTTPProgress::WorkBegin(int64_t aWorkCountMax) {
  FBytesToTransfer = aWorkCountMax;
  FBarDivisor = aWorkCountMax / INT_MAX + 1;
  if (ProgressBar.setMaximum) ProgressBar.setMaximum(static_cast<int>(aWorkCountMax / FBarDivisor));
}

void TIdHTTPProgress::Work(int64_t aWorkCount) {
  if (FBytesToTransfer == 0) return;
  if (ProgressBar.setPosition) ProgressBar.setPosition(static_cast<int>(aWorkCount / FBarDivisor));
  Pump();
}

void TIdHTTPProgress::WorkEnd() {
  FBytesToTransfer = 0;
  if (ProgressBar.setPosition && ProgressBar.getMaximum)
    ProgressBar.setPosition(ProgressBar.getMaximum());
}

void TIdHTTPProgress::Pump() {
  if (ProgressBar.processMessages) ProgressBar.processMessages();
}

http::TOptions TIdHTTPProgress::TransportOptions() const {
  http::TOptions options;
  options.caFile = IOHndl.SSLOptions.RootCertFile;
  options.minTls = IOHndl.SSLOptions.Method;
  options.proxyHost = ProxyHost;
  options.proxyPort = ProxyPort;
  options.followRedirects = HandleRedirects;
  options.stallTimeoutMs = ReadTimeout;
  options.lowSpeedBytesPerSecond = LowSpeedLimit;
  options.lowSpeedSeconds = LowSpeedTime;
  options.keepAliveIntervalMs = PumpInterval;
  return options;
}

void TIdHTTPProgress::DownloadFile(const std::string& aFileUrl,
                                   const std::string& aDestinationFile) {
  if (ProgressBar.setPosition) ProgressBar.setPosition(0);
  FBytesToTransfer = 0;
  FLastDigests = TDownloadDigests();
  CreateFolderOf(aDestinationFile);
  TPartialFile file(aDestinationFile);
  TStreamDigests digests;

  http::TRequest request;
  request.url = aFileUrl;
  http::THandlers handlers;
  handlers.onResponse = [this](const http::TResponse& aResponse) {
    CheckAnswer(aResponse);
    WorkBegin(std::max<int64_t>(aResponse.contentLength, 0));
  };
  handlers.onBody = [&](const char* aData, size_t aSize) {
    file.Write(aData, aSize);
    digests.Update(aData, aSize);
  };
  handlers.onProgress = [this](int64_t aReceived, int64_t) { Work(aReceived); };
  http::TControl control;
  // While a size is known, Work pumps as it moves the bar.
  control.keepAlive = [this] {
    if (FBytesToTransfer == 0) Pump();
  };
  control.cancelled = Cancelled;

  http::TResponse response;
  try {
    response = Transport->Perform(request, TransportOptions(), handlers, control);
  } catch (...) {
    FBytesToTransfer = 0;
    throw;
  }
  FBytesToTransfer = 0;
  if (file.Size() == 0) throw std::runtime_error(response.StatusLine() + " with an empty body");
  if (response.contentLength >= 0 && file.Size() != response.contentLength)
    throw std::runtime_error("Incomplete transfer: " + std::to_string(file.Size()) + " of " +
                             std::to_string(response.contentLength) + " bytes");
  file.Commit();
  FLastDigests = digests.Current();
  WorkEnd();
}
