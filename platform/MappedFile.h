#pragma once
// A file's bytes mapped read-only: the system reads them in as they are used and may drop
// them again, so a large file costs the program none of its own memory.
#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

class MappedFile {
 public:
  // Throws std::runtime_error with the path and the system's reason.
  explicit MappedFile(const std::string& path);
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  // Valid while the object lives; empty for an empty file.
  std::string_view Bytes() const { return {static_cast<const char*>(FData), FSize}; }

 private:
  void* FData = nullptr;
  std::size_t FSize = 0;
};

}  // namespace platform
