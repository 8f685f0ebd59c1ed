/*
 * Maps a whole file read-only for the lifetime of the object: the constructor opens, measures and
 * maps it, and the destructor unmaps it. Failures throw with the path and the system's reason. An
 * empty file gets no mapping, because mmap refuses a length of zero.
 */
#include "platform/MappedFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace platform {

namespace {

[[noreturn]] void Fail(const std::string& path, int error) {
  throw std::runtime_error(path + ": " + std::strerror(error));
}

}  // namespace

MappedFile::MappedFile(const std::string& path) {
  const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file < 0) Fail(path, errno);
  struct stat info {};
  if (fstat(file, &info) != 0) {
    // close may change errno, so the reason is saved first.
    const int error = errno;
    close(file);
    Fail(path, error);
  }
  FSize = static_cast<std::size_t>(info.st_size);
  if (FSize > 0) {
    void* data = mmap(nullptr, FSize, PROT_READ, MAP_PRIVATE, file, 0);
    if (data == MAP_FAILED) {
      const int error = errno;
      close(file);
      Fail(path, error);
    }
    FData = data;
  }
  close(file);  // the mapping keeps the file
}

MappedFile::~MappedFile() {
  if (FData) munmap(FData, FSize);
}

}  // namespace platform
