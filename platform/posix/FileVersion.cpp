/*
 * Opens the file read-only, confirms that it is a regular one and hands PeFileVersion a callback
 * that reads ranges of it by absolute offset. The descriptor is open only for the length of that
 * call, and the result stays empty when the file cannot be opened or is not regular.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/PeVersion.h"
#include "platform/Platform.h"

namespace platform {

namespace {

bool ReadFully(int pFd, std::uint64_t pOffset, unsigned char* pInto, std::size_t pCount) {
  while (pCount > 0) {
    const ssize_t read = pread(pFd, pInto, pCount, static_cast<off_t>(pOffset));
    if (read < 0 && errno == EINTR) continue;
    // Zero means that the file ended before pCount bytes came, so a short range fails as a whole.
    if (read <= 0) return false;
    pInto += read;
    pOffset += static_cast<std::uint64_t>(read);
    pCount -= static_cast<std::size_t>(read);
  }
  return true;
}

}  // namespace

std::optional<std::string> FileVersion(const std::string& path) {
  // Without blocking, so that a pipe or a device under the name never holds the caller.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat status {};
  std::optional<std::string> version;
  if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
    version = PeFileVersion([fd](std::uint64_t offset, unsigned char* into, std::size_t count) {
      return ReadFully(fd, offset, into, count);
    });
  }
  close(fd);
  return version;
}

}  // namespace platform
