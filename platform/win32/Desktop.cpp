// The current user's desktop folder, as the shell records it in the registry, and the
// desktop shared by every user.
#include "platform/Platform.h"
#include "platform/win32/Text.h"
// shlobj.h needs the declarations of windows.h first.
#include <knownfolders.h>
#include <shlobj.h>

namespace platform {

namespace {
constexpr wchar_t kShellFoldersKey[] =
    L"Software\\MicroSoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
constexpr wchar_t kDesktopValue[] = L"Desktop";
constexpr wchar_t kCommonDesktopValue[] = L"Common Desktop";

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

std::wstring ShellFolder(HKEY root, const wchar_t* name) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, kShellFoldersKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
    return std::wstring();
  std::wstring folder = ReadStringValue(key, name);
  RegCloseKey(key);
  return folder;
}

std::string& PublicDesktopSetByTests() {
  static std::string folder;
  return folder;
}
}  // namespace

std::string DesktopFolder() { return win32::Narrow(ShellFolder(HKEY_CURRENT_USER, kDesktopValue)); }

std::string PublicDesktopFolder() {
  if (!PublicDesktopSetByTests().empty()) return PublicDesktopSetByTests();
  PWSTR path = nullptr;
  std::wstring folder;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_PublicDesktop, 0, nullptr, &path))) folder = path;
  CoTaskMemFree(path);
  // Systems whose known folders cannot be asked still keep it in the registry.
  if (folder.empty()) folder = ShellFolder(HKEY_LOCAL_MACHINE, kCommonDesktopValue);
  return win32::Narrow(folder);
}

void SetPublicDesktopForTests(const std::string& folder) { PublicDesktopSetByTests() = folder; }

}  // namespace platform
