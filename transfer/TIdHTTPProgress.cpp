#include "transfer/TIdHTTPProgress.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "base/PartialFile.h"
#include "platform/PathParts.h"
#include "platform/Platform.h"

namespace {

void CreateFolderOf(const std::string& aPath) {
  const std::string folder = platform::FolderOf(aPath);
  if (folder.empty()) return;
  if (!platform::CreateFolders(folder))
    throw std::runtime_error("Não foi possível criar a pasta " + folder);
}

// The kept bytes cannot be continued: the next try starts the file from zero.
class ERestart : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What a later answer must show to be the same file: a strong ETag, else the date.
std::string ValidatorOf(const http::TResponse& aResponse) {
  std::string etag = aResponse.Header("ETag");
  if (!etag.empty() && etag.rfind("W/", 0) != 0) return etag;
  return aResponse.Header("Last-Modified");
}

bool SameFile(const std::string& aValidator, const http::TResponse& aResponse) {
  const bool isETag = !aValidator.empty() && aValidator.front() == '"';
  std::string now = aResponse.Header(isETag ? "ETag" : "Last-Modified");
  return now.empty() || now == aValidator;
}

// First byte and whole size of "bytes A-B/T" (T may be "*": -1).
bool ReadContentRange(const std::string& aText, int64_t& aFirst, int64_t& aTotal) {
  long long first = 0, last = 0;
  char total[32] = "";
  if (std::sscanf(aText.c_str(), "bytes %lld-%lld/%31s", &first, &last, total) != 3) return false;
  aFirst = first;
  aTotal = std::string(total) == "*" ? -1 : std::atoll(total);
  return true;
}

// "bytes */N" of a 416: the file's whole size as the server has it now.
bool ReadUnsatisfiedRange(const std::string& aText, int64_t& aTotal) {
  long long total = 0;
  char end = 0;
  if (std::sscanf(aText.c_str(), "bytes */%lld%c", &total, &end) != 1 || total < 0) return false;
  aTotal = total;
  return true;
}

// A 416 to a resume that says the file, unchanged, is as long as what is kept.
bool IsWholeFile(const std::string& aValidator, const http::TResponse& aResponse, int64_t aKept) {
  int64_t total = -1;
  return SameFile(aValidator, aResponse) &&
         ReadUnsatisfiedRange(aResponse.Header("Content-Range"), total) && total == aKept;
}

}  // namespace

TIdHTTPProgress::TIdHTTPProgress() = default;

void TIdHTTPProgress::WorkBegin(int64_t aWorkCountMax) {
  FBytesToTransfer = aWorkCountMax;
  FBarDivisor = aWorkCountMax / INT_MAX + 1;
  if (ProgressBar.setMaximum) ProgressBar.setMaximum(static_cast<int>(aWorkCountMax / FBarDivisor));
  if (ProgressBar.setBytes) ProgressBar.setBytes(aWorkCountMax);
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
  if (Hooks.keepAlive) {
    Hooks.keepAlive();
  } else if (ProgressBar.processMessages) {
    ProgressBar.processMessages();
  }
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

struct TIdHTTPProgress::TDownload {
  std::string url;
  base::TPartialFile& file;
  TStreamDigests& digests;
  std::string validator{};  // of the answer the kept bytes came from
  int64_t offset = 0;       // where this try's body goes in the file
  int64_t received = 0;     // body bytes of this try
  int status = 0;           // of this try's answer; 0: none
  bool whole = false;       // the kept bytes turned out to be the whole file

  // Bytes of the file so far, written or on their way to the file.
  int64_t Kept() const { return offset + received; }

  void StartOver() {
    // The writer is idle once the digests are reset, so the file can be emptied.
    digests.Reset();
    file.Restart();
    validator.clear();
    offset = 0;
    received = 0;
  }
};

void TIdHTTPProgress::TryDownload(TDownload& aDownload, http::TRetrier& aRetrier) {
  TDownload& d = aDownload;
  d.digests.Flush();
  d.received = 0;
  d.status = 0;
  d.whole = false;
  d.offset = d.file.Size();
  if (d.offset > 0 && d.validator.empty()) d.StartOver();
  const int64_t kept = d.offset;

  http::TRequest request;
  request.url = d.url;
  if (kept > 0)
    request.headers = {{"Range", "bytes=" + std::to_string(kept) + "-"}, {"If-Range", d.validator}};
  http::THandlers handlers;
  handlers.onResponse = [&](const http::TResponse& aResponse) {
    d.status = aResponse.status;
    int64_t first = 0, total = -1;
    if (aResponse.status == 206 && kept > 0) {
      if (!SameFile(d.validator, aResponse))
        throw ERestart("O arquivo mudou no servidor durante o download");
      if (!ReadContentRange(aResponse.Header("Content-Range"), first, total) || first != kept)
        throw ERestart("O servidor enviou outra parte do arquivo: " +
                       aResponse.Header("Content-Range"));
      if (total < 0 && aResponse.contentLength >= 0) total = kept + aResponse.contentLength;
      WorkBegin(std::max<int64_t>(total, 0));
    } else if (aResponse.status == 416 && kept > 0 && IsWholeFile(d.validator, aResponse, kept)) {
      // A body that ended before its announced length had come whole: nothing is missing.
      // The checks before the file takes its name tell whether it is the published one.
      d.whole = true;
    } else if (aResponse.status == 200) {
      // The whole file: what earlier tries kept is dropped.
      if (kept > 0) d.StartOver();
      d.validator = ValidatorOf(aResponse);
      WorkBegin(std::max<int64_t>(aResponse.contentLength, 0));
    } else {
      throw http::EHttpStatus(aResponse);
    }
  };
  handlers.onBody = [&](const char* aData, size_t aSize) {
    if (d.whole) return;  // the 416's own text
    if (MaxBytes >= 0 && d.Kept() + static_cast<int64_t>(aSize) > MaxBytes)
      throw http::ETransportError(
          http::TFailure::TooLarge,
          "O arquivo passa dos " + std::to_string(MaxBytes) + " bytes publicados");
    d.digests.Update(aData, aSize);  // which hands the bytes to the file
    d.received += static_cast<int64_t>(aSize);
  };
  handlers.onProgress = [&](int64_t aReceived, int64_t) { Work(d.offset + aReceived); };
  handlers.onConnection = [&aRetrier](http::TConnection aUsed) { aRetrier.Connected(aUsed); };
  http::TControl control;
  // While a size is known, Work pumps as it moves the bar.
  control.keepAlive = [this] {
    if (FBytesToTransfer == 0) Pump();
  };
  control.cancelled = Hooks.cancelled;

  const http::TResponse answer = Transport->Perform(request, TransportOptions(), handlers, control);
  if (d.whole) return;
  // A try counts as done once its bytes are in the file, so a failed write is its failure.
  d.digests.Flush();
  if (answer.contentLength >= 0 && d.received != answer.contentLength)
    throw http::ETransportError(http::TFailure::ShortBody,
                                "Transferência incompleta: " + std::to_string(d.received) + " de " +
                                    std::to_string(answer.contentLength) + " bytes");
  if (d.Kept() == 0 && !(CheckBeforeCommit && CheckCoversEmptyBody))
    throw std::runtime_error(answer.StatusLine() + " com o corpo vazio");
}

void TIdHTTPProgress::DownloadFile(const std::string& aFileUrl,
                                   const std::string& aDestinationFile) {
  if (ProgressBar.setPosition) ProgressBar.setPosition(0);
  FBytesToTransfer = 0;
  FLastDigests = TDownloadDigests();
  CreateFolderOf(aDestinationFile);
  base::TPartialFile file(aDestinationFile);
  TStreamDigests digests(Digests,
                         [&file](const char* aData, size_t aSize) { file.Write(aData, aSize); });
  TDownload download{.url = aFileUrl, .file = file, .digests = digests};

  http::THooks hooks = Hooks;
  hooks.keepAlive = [this] { Pump(); };
  http::TRetrier retrier(Retry, hooks, "GET", aFileUrl, PumpInterval);
  try {
    for (;;) {
      retrier.BeginTry();
      try {
        TryDownload(download, retrier);
        retrier.Record(download.status, download.received, std::string());
        break;
      } catch (const ERestart& failure) {
        retrier.Record(download.status, download.received, failure.what());
        download.StartOver();
        if (!retrier.RetryAfter(failure.what(), std::string(), 0))
          throw std::runtime_error(failure.what());
      } catch (const http::EHttpStatus& failure) {
        retrier.Record(failure.Status(), download.received, failure.what());
        // A range past the end of the file as it is now: the kept bytes are of no use.
        const bool restart = failure.Status() == 416 && download.offset > 0;
        if (restart) download.StartOver();
        if (!(restart || http::IsTransientStatus(failure.Status())) ||
            !retrier.RetryAfter(failure.what(), failure.RetryAfter(), download.Kept()))
          throw;
      } catch (const http::ETransportError& failure) {
        retrier.Record(download.status, download.received, failure.what());
        if (!http::IsTransientFailure(failure.Kind()) ||
            !retrier.RetryAfter(failure.what(), std::string(), download.Kept()))
          throw;
      } catch (const std::exception& failure) {
        retrier.Record(download.status, download.received, failure.what());
        throw;
      }
    }
  } catch (...) {
    FBytesToTransfer = 0;
    throw;
  }
  FBytesToTransfer = 0;
  const TDownloadDigests whole = digests.Current();
  if (CheckBeforeCommit) CheckBeforeCommit(whole);
  file.Commit();
  FLastDigests = whole;
  WorkEnd();
}
