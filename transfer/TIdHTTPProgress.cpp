#include "transfer/TIdHTTPProgress.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "platform/Platform.h"
#include "transfer/PartialFile.h"

namespace {

// Intervals only: the program's clock tells dates and may be fixed by tests.
using Clock = std::chrono::steady_clock;

struct TCurlDeleter {
  void operator()(CURL* aCurl) const { curl_easy_cleanup(aCurl); }
};
struct TMultiDeleter {
  void operator()(CURLM* aMulti) const { curl_multi_cleanup(aMulti); }
};
using TCurl = std::unique_ptr<CURL, TCurlDeleter>;
using TMulti = std::unique_ptr<CURLM, TMultiDeleter>;

// Keeps the easy handle attached to the multi handle for one loop.
class TAttachment {
 public:
  TAttachment(CURLM* aMulti, CURL* aCurl) : FMulti(aMulti), FCurl(aCurl) {
    curl_multi_add_handle(FMulti, FCurl);
  }
  ~TAttachment() { curl_multi_remove_handle(FMulti, FCurl); }

 private:
  CURLM* FMulti;
  CURL* FCurl;
};

void InitCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string WithoutLineEnd(std::string aLine) {
  while (!aLine.empty() && (aLine.back() == '\r' || aLine.back() == '\n')) aLine.pop_back();
  return aLine;
}

// State of one GET, shared with libcurl's callbacks. A callback never throws through
// libcurl: it records the failure and stops the transfer.
struct TTransfer {
  TIdHTTPProgress& client;
  TPartialFile& file;
  CURL* curl;
  bool followRedirects;
  std::string statusLine{};
  std::string failure{};
  bool begun = false;
  curl_off_t announcedLength = -1;
  Clock::time_point lastBytes = Clock::now();
};

size_t OnHeader(char* aData, size_t aSize, size_t aCount, void* aTransfer) {
  auto& transfer = *static_cast<TTransfer*>(aTransfer);
  size_t length = aSize * aCount;
  transfer.lastBytes = Clock::now();
  std::string line(aData, length);
  if (line.rfind("HTTP/", 0) == 0) {
    transfer.statusLine = WithoutLineEnd(line);
    return length;
  }
  if (WithoutLineEnd(line).empty()) {  // end of one answer's headers
    long code = 0;
    curl_easy_getinfo(transfer.curl, CURLINFO_RESPONSE_CODE, &code);
    if (code < 200) return length;  // an interim answer or a proxy's; the final one follows
    bool followed = transfer.followRedirects && code >= 300 && code < 400;
    if (code >= 300 && !followed) {
      transfer.failure = transfer.statusLine;
      return 0;
    }
    if (followed) return length;
    curl_easy_getinfo(transfer.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &transfer.announcedLength);
    transfer.begun = true;
    try {
      transfer.client.WorkBegin(std::max<curl_off_t>(transfer.announcedLength, 0));
    } catch (const std::exception& e) {
      transfer.failure = e.what();
      return 0;
    }
  }
  return length;
}

size_t OnBody(char* aData, size_t aSize, size_t aCount, void* aTransfer) {
  auto& transfer = *static_cast<TTransfer*>(aTransfer);
  size_t length = aSize * aCount;
  transfer.lastBytes = Clock::now();
  try {
    transfer.file.Write(aData, length);
  } catch (const std::exception& e) {
    transfer.failure = e.what();
    return 0;
  }
  return length;
}

void Set(CURL* aCurl, CURLoption aOption, auto aValue) {
  CURLcode result = curl_easy_setopt(aCurl, aOption, aValue);
  if (result != CURLE_OK) throw std::runtime_error(curl_easy_strerror(result));
}

void CreateFolderOf(const std::string& aPath) {
  const char separators[] = {platform::kSeparator, '/', '\0'};
  size_t last = aPath.find_last_of(separators);
  if (last == std::string::npos || last == 0) return;
  std::string folder = aPath.substr(0, last);
  if (!platform::CreateFolders(folder)) throw std::runtime_error("Cannot create folder " + folder);
}

}  // namespace

TIdHTTPProgress::TIdHTTPProgress() { InitCurlOnce(); }

void TIdHTTPProgress::WorkBegin(int64_t aWorkCountMax) {
  FBytesToTransfer = aWorkCountMax;
  FBarDivisor = aWorkCountMax / INT_MAX + 1;
  if (ProgressBar.setMaximum) ProgressBar.setMaximum(static_cast<int>(aWorkCountMax / FBarDivisor));
}

void TIdHTTPProgress::Work(int64_t aWorkCount) {
  if (FBytesToTransfer == 0) return;
  if (ProgressBar.setPosition) ProgressBar.setPosition(static_cast<int>(aWorkCount / FBarDivisor));
  if (ProgressBar.processMessages) ProgressBar.processMessages();
}

void TIdHTTPProgress::WorkEnd() {
  FBytesToTransfer = 0;
  if (ProgressBar.setPosition && ProgressBar.getMaximum)
    ProgressBar.setPosition(ProgressBar.getMaximum());
}

void TIdHTTPProgress::DownloadFile(const std::string& aFileUrl,
                                   const std::string& aDestinationFile) {
  if (ProgressBar.setPosition) ProgressBar.setPosition(0);
  FBytesToTransfer = 0;
  CreateFolderOf(aDestinationFile);
  TPartialFile file(aDestinationFile);

  char errorText[CURL_ERROR_SIZE] = "";  // outlives the handle that writes into it
  TCurl curl(curl_easy_init());
  TMulti multi(curl_multi_init());
  if (!curl || !multi) throw std::runtime_error("Cannot start an HTTP transfer");
  TTransfer transfer{
      .client = *this, .file = file, .curl = curl.get(), .followRedirects = HandleRedirects};

  CURL* c = curl.get();
  Set(c, CURLOPT_URL, aFileUrl.c_str());
  Set(c, CURLOPT_ERRORBUFFER, errorText);
  Set(c, CURLOPT_NOSIGNAL, 1L);
  Set(c, CURLOPT_FOLLOWLOCATION, HandleRedirects ? 1L : 0L);
  Set(c, CURLOPT_HTTPAUTH, static_cast<unsigned long>(CURLAUTH_NONE));
  Set(c, CURLOPT_SSLVERSION,
      IOHndl.SSLOptions.Method == TSSLVersion::TLSv1_3 ? CURL_SSLVERSION_TLSv1_3
                                                       : CURL_SSLVERSION_TLSv1_2);
  Set(c, CURLOPT_SSL_VERIFYPEER, 1L);
  Set(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!IOHndl.SSLOptions.RootCertFile.empty())
    Set(c, CURLOPT_CAINFO, IOHndl.SSLOptions.RootCertFile.c_str());
  // A setting always wins; without one, the user's system proxy (none on POSIX).
  const std::string proxy = ProxyHost.empty() ? platform::SystemProxyFor(aFileUrl) : ProxyHost;
  Set(c, CURLOPT_PROXY, proxy.c_str());
  if (!ProxyHost.empty() && ProxyPort > 0) Set(c, CURLOPT_PROXYPORT, static_cast<long>(ProxyPort));
  Set(c, CURLOPT_BUFFERSIZE, 128L * 1024);
  Set(c, CURLOPT_HEADERFUNCTION, OnHeader);
  Set(c, CURLOPT_HEADERDATA, &transfer);
  Set(c, CURLOPT_WRITEFUNCTION, OnBody);
  Set(c, CURLOPT_WRITEDATA, &transfer);

  CURLcode result = CURLE_OK;
  try {
    TAttachment attachment(multi.get(), c);
    const auto readTimeout = std::chrono::milliseconds(ReadTimeout);
    const auto pumpInterval = std::chrono::milliseconds(PumpInterval);
    auto lastPump = Clock::now();
    for (int running = 1; running;) {
      CURLMcode code = curl_multi_perform(multi.get(), &running);
      if (code != CURLM_OK) throw std::runtime_error(curl_multi_strerror(code));
      auto now = Clock::now();
      if (transfer.begun && now - lastPump >= pumpInterval) {
        Work(file.Size());
        lastPump = now;
      }
      if (running && now - transfer.lastBytes >= readTimeout)
        throw std::runtime_error("Read timed out: no data for " + std::to_string(ReadTimeout) +
                                 " ms");
      auto wait = std::min(pumpInterval, readTimeout);
      if (running)
        curl_multi_poll(multi.get(), nullptr, 0, static_cast<int>(wait.count()), nullptr);
    }
    int pending = 0;
    while (CURLMsg* message = curl_multi_info_read(multi.get(), &pending))
      if (message->msg == CURLMSG_DONE) result = message->data.result;
  } catch (...) {
    FBytesToTransfer = 0;
    throw;
  }
  FBytesToTransfer = 0;

  if (!transfer.failure.empty()) throw std::runtime_error(transfer.failure);
  if (result != CURLE_OK)
    throw std::runtime_error(*errorText ? errorText : curl_easy_strerror(result));
  if (!transfer.begun) throw std::runtime_error("No answer from " + aFileUrl);
  if (transfer.announcedLength >= 0 && file.Size() != transfer.announcedLength)
    throw std::runtime_error("Incomplete transfer: " + std::to_string(file.Size()) + " of " +
                             std::to_string(transfer.announcedLength) + " bytes");
  file.Commit();
  WorkEnd();
}
