// Replacing files that a running program may hold.
#include "platform/Platform.h"
#include "platform/win32/Text.h"

namespace platform {

bool ReplaceFile(const std::string& from, const std::string& to) {
  return MoveFileExW(win32::Widen(from).c_str(), win32::Widen(to).c_str(),
                     MOVEFILE_REPLACE_EXISTING) != 0;
}

void SweepReplacedFiles(const std::string&) {}

}  // namespace platform
