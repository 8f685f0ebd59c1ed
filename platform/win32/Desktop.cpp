// The current user's desktop folder, as the shell records it in the registry.
#include "platform/Platform.h"
#include "platform/win32/Text.h"

namespace platform {

namespace {
constexpr wchar_t kShellFoldersKey[] =
    L"Software\\MicroSoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
constexpr wchar_t kDesktopValue[] = L"Desktop";

std::wstring ReadStringValue(HKEY key, const wchar_t* name) {
  DWORD type = 0;
  DWORD bytes = 0;
  if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS)
    return std::wstring();
  if (type != REG_SZ && type != REG_EXPAND_SZ) return std::wstring();
  std::wstring value(bytes / sizeof(wchar_t) + 1, L'\0');
  bytes = static_cast<DWORD>(value.size() * sizeof(wchar_t));
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &bytes) !=
      ERROR_SUCCESS)
    return std::wstring();
  value.resize(bytes / sizeof(wchar_t));
  // The stored text may or may not carry its terminator.
  while (!value.empty() && value.back() == L'\0') value.pop_back();
  return value;
}
}  // namespace

std::string DesktopFolder() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kShellFoldersKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
    return std::string();
  std::wstring folder = ReadStringValue(key, kDesktopValue);
  RegCloseKey(key);
  return win32::Narrow(folder);
}

}  // namespace platform
