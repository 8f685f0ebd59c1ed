/*
 * Reads the version resource of a file into memory and turns the two version words of its fixed
 * block into text; a failure at any step yields nullopt.
 */
#include <vector>

#include "platform/PeVersion.h"
#include "platform/Platform.h"
#include "platform/win32/Text.h"

namespace platform {

std::optional<std::string> FileVersion(const std::string& path) {
  const std::wstring wide = win32::WidenPath(path);
  DWORD unused = 0;
  const DWORD size = GetFileVersionInfoSizeW(wide.c_str(), &unused);
  if (size == 0) return std::nullopt;
  std::vector<unsigned char> block(size);
  if (!GetFileVersionInfoW(wide.c_str(), 0, size, block.data())) return std::nullopt;
  void* value = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(block.data(), L"\\", &value, &length) || value == nullptr ||
      length < sizeof(VS_FIXEDFILEINFO)) {
    return std::nullopt;
  }
  // Points into `block` rather than to a copy, so it is valid only while that vector lives.
  const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
  if (fixed->dwSignature != 0xFEEF04BDu) return std::nullopt;
  return FileVersionText(fixed->dwFileVersionMS, fixed->dwFileVersionLS);
}

}  // namespace platform
