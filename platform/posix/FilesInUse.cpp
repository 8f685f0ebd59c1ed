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

}  // namespace platform
