#pragma once
// A file written under a temporary name beside its destination and moved onto the
// destination's name only when complete, so no half-written file ever stands under it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace base {

class TPartialFile {
 public:
  // Creates the temporary file in the destination's folder, which must exist.
  explicit TPartialFile(std::string aDestination);
  // Removes the temporary file unless Commit succeeded.
  ~TPartialFile();
  TPartialFile(const TPartialFile&) = delete;
  TPartialFile& operator=(const TPartialFile&) = delete;

  void Write(const char* aData, size_t aSize);
  // Drops every byte written: the file starts again from zero.
  void Restart();
  // Flushes the bytes to disk, then replaces the destination with them.
  void Commit();

  int64_t Size() const { return FSize; }
  const std::string& TemporaryPath() const { return FTemporaryPath; }

 private:
  void Close();

  std::string FDestination;
  std::string FTemporaryPath;
  std::FILE* FFile = nullptr;
  int64_t FSize = 0;
  bool FCommitted = false;
};

// Writes `aBytes` to `aPath` through a TPartialFile: a reader sees the old bytes or the new
// ones, never a part. Throws "Não foi possível gravar <path>: <cause>".
void WriteWholeFile(const std::string& aPath, const std::string& aBytes);

}  // namespace base
