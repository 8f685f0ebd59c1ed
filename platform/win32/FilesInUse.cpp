// Replacing files that a running program may hold.
#include "platform/Platform.h"
#include "platform/win32/Text.h"

namespace platform {

FileResult ReplaceFile(const std::string& from, const std::string& to) {
  if (MoveFileExW(win32::Widen(from).c_str(), win32::Widen(to).c_str(),
                  MOVEFILE_REPLACE_EXISTING)) {
    return {};
  }
  return {std::error_code(static_cast<int>(GetLastError()), std::system_category())};
}

void SweepReplacedFiles(const std::string&) {}

std::string FileResult::Reason() const {
  return error.category() == std::system_category()
             ? win32::SystemMessage(static_cast<DWORD>(error.value()))
             : error.message();
}

}  // namespace platform
