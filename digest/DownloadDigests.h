#pragma once
// MD5 and SHA-256 of a body computed while it streams to disk (each on a thread of its own,
// beside the one that receives), so a download needs no second pass over its file. The one
// hasher of downloads and release checks.
#include <cstddef>
#include <cstdint>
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
  explicit TStreamDigests(TDigestKinds aKinds = TDigestKinds::Md5AndSha256);
  ~TStreamDigests();
  TStreamDigests(const TStreamDigests&) = delete;
  TStreamDigests& operator=(const TStreamDigests&) = delete;

  void Update(const char* aData, size_t aSize);
  // Forgets every byte seen: the file starts again from zero.
  void Reset();
  // The digests of the bytes so far (those not computed: empty); more bytes may follow.
  TDownloadDigests Current() const;

 private:
  struct TState;
  std::unique_ptr<TState> FState;
};
