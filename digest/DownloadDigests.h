#pragma once
// MD5 and SHA-256 of a body computed while it streams to disk (each on a thread of its own,
// beside the one that receives, and the file's writes on another), so a download needs no
// second pass over its file. The one hasher of downloads and release checks.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// Lower-case hexadecimal digests of the bytes of one downloaded file.
struct TDownloadDigests {
  std::string md5;
  std::string sha256;
  int64_t bytes = 0;
};

// Which digests a stream computes: each costs a core's time on a large file.
enum class TDigestKinds { None, Md5, Sha256, Md5AndSha256 };

class TStreamDigests {
 public:
  using TWriter = std::function<void(const char*, size_t)>;

  // aWriter, when given, receives every byte in order on a thread of its own (a download's
  // file), so the thread that feeds the stream only copies the bytes once. Its failure is
  // thrown by the next Update, Flush, Reset or Current.
  explicit TStreamDigests(TDigestKinds aKinds = TDigestKinds::Md5AndSha256, TWriter aWriter = {});
  ~TStreamDigests();
  TStreamDigests(const TStreamDigests&) = delete;
  TStreamDigests& operator=(const TStreamDigests&) = delete;

  void Update(const char* aData, size_t aSize);
  // Waits until the writer has every byte so far.
  void Flush();
  // Forgets every byte seen: the file starts again from zero. Bytes not yet written are
  // dropped and the writer is idle when it returns.
  void Reset();
  // The digests of the bytes so far (those not computed: empty), once the writer has them
  // all; more bytes may follow.
  TDownloadDigests Current() const;

 private:
  struct TState;
  std::unique_ptr<TState> FState;
};
