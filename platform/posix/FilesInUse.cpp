// POSIX replaces a name even while a program holds the old file open, so nothing is ever
// moved aside.
#include <cstdio>

#include "platform/Platform.h"

namespace platform {

bool ReplaceFile(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}

void SweepReplacedFiles(const std::string&) {}

}  // namespace platform
