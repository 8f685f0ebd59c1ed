// Stands in for the Firebird installer in the Windows tests: writes the arguments it was
// given and its working folder to "instalador-chamado.txt" beside itself (UTF-8, one a
// line), then exits with the status in INSTALADOR_STATUS (0 when unset).
#include <windows.h>

#include <cstdlib>
#include <cwchar>
#include <string>

namespace {
std::string Utf8(const wchar_t* text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<size_t>(size > 0 ? size - 1 : 0), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes.data(), size, nullptr, nullptr);
  return bytes;
}
}  // namespace

int wmain(int argc, wchar_t** argv) {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring record = self;
  record = record.substr(0, record.find_last_of(L'\\') + 1) + L"instalador-chamado.txt";
  wchar_t folder[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, folder);
  std::string text = "pasta=" + Utf8(folder) + "\n";
  for (int i = 1; i < argc; ++i) text += Utf8(argv[i]) + "\n";
  HANDLE file = CreateFileW(record.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD written = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
  const wchar_t* status = _wgetenv(L"INSTALADOR_STATUS");
  return status ? std::wcstol(status, nullptr, 10) : 0;
}
