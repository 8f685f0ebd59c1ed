// POSIX replaces a name even while a program holds the old file open, so nothing is ever
// moved aside.
#include <cerrno>
#include <cstdio>

#include "platform/Platform.h"

namespace platform {

FileResult ReplaceFile(const std::string& from, const std::string& to) {
  if (std::rename(from.c_str(), to.c_str()) == 0) return {};
  return {std::error_code(errno, std::generic_category())};
}

void SweepReplacedFiles(const std::string&) {}

std::string FileResult::Reason() const { return error.message(); }

FaultKind KindOfFault(const std::error_code& error) {
  if (error.category() != std::generic_category() && error.category() != std::system_category())
    return FaultKind::Other;
  switch (error.value()) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:  // the file does not fit what the disk or the process may hold
      return FaultKind::DiskFull;
    case EACCES:
    case EPERM:
    case EROFS:
      return FaultKind::AccessDenied;
    case ETXTBSY:
    case EBUSY:
      return FaultKind::InUse;
    default:
      return FaultKind::Other;
  }
}

}  // namespace platform
