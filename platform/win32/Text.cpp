/*
 * Converts text between UTF-8 and UTF-16, prepares long paths and puts error codes into words.
 * Each conversion asks the system for the size first and then fills a string of that size.
 * WidenPath builds on Widen and hands long paths to ExtendedLengthPath, while SystemMessage
 * returns its text through Narrow.
 */
#include "platform/win32/Text.h"

#include <cstdio>

namespace platform::win32 {

std::wstring Widen(const std::string& text) {
  // The API treats a zero length as an error, so empty text is answered here.
  if (text.empty()) return std::wstring();
  int size =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(size, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

namespace {
// CreateDirectoryW's limit, the lowest of the path calls.
constexpr size_t kShortPathLimit = MAX_PATH - 12;

bool HasPrefix(const std::wstring& text, const wchar_t* prefix) {
  return text.compare(0, wcslen(prefix), prefix) == 0;
}
}  // namespace

std::wstring ExtendedLengthPath(const std::wstring& full) {
  // Tested before the network case, since these prefixes also begin with two backslashes.
  if (HasPrefix(full, L"\\\\?\\") || HasPrefix(full, L"\\\\.\\")) return full;
  if (HasPrefix(full, L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  const bool drive = full.size() >= 3 && iswalpha(full[0]) && full[1] == L':' && full[2] == L'\\';
  return drive ? L"\\\\?\\" + full : full;
}

std::wstring WidenPath(const std::string& path) {
  std::wstring wide = Widen(path);
  // The limit is 260 - 12 = 248: a path of 247 characters passes unchanged, one of 248 goes on.
  if (wide.size() < kShortPathLimit || HasPrefix(wide, L"\\\\?\\")) return wide;
  // The prefix turns off the system's own clean-up of "/", "." and "..": done here first.
  DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (size == 0) return wide;
  std::wstring full(size, L'\0');
  size = GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
  // On success the length excludes the null, so it is below full.size(). Otherwise the path goes
  // back without the prefix.
  if (size == 0 || size >= full.size()) return wide;
  full.resize(size);
  return ExtendedLengthPath(full);
}

std::string Narrow(const wchar_t* text, size_t size) {
  if (size == 0) return std::string();
  int bytes =
      WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(size), nullptr, 0, nullptr, nullptr);
  std::string narrow(bytes, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(size), narrow.data(), bytes, nullptr,
                      nullptr);
  return narrow;
}

std::string Narrow(const std::wstring& text) { return Narrow(text.data(), text.size()); }

std::string SystemMessage(DWORD code) {
  wchar_t* buffer = nullptr;
  DWORD size = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text = size ? std::wstring(buffer, size) : std::wstring();
  LocalFree(buffer);
  // System messages end in a line break, which would split the text they are joined to.
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
    text.pop_back();
  if (!text.empty()) return Narrow(text);
  // A code without a system text is shown in hexadecimal: 5 becomes 0x00000005.
  char hex[32];
  snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(code));
  return std::string("Erro do sistema ") + hex;
}

}  // namespace platform::win32
