// Stands in for the Firebird installer and uninstaller in the Windows tests. Appends to the
// file INSTALADOR_REGISTRO names (else "instalador-chamado.txt" beside itself; UTF-8, one item
// a line): its working folder, the arguments it was given, its own path, and the lines of an
// "instalacao.bat" beside it; then exits with the status in INSTALADOR_STATUS (0 when unset).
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

std::string ReadBytes(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::string();
  std::string bytes;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
  CloseHandle(file);
  return bytes;
}
}  // namespace

int wmain(int argc, wchar_t** argv) {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  const std::wstring own = self;
  const std::wstring folderOfSelf = own.substr(0, own.find_last_of(L'\\') + 1);
  const wchar_t* chosen = _wgetenv(L"INSTALADOR_REGISTRO");
  const std::wstring record =
      chosen && *chosen ? std::wstring(chosen) : folderOfSelf + L"instalador-chamado.txt";
  wchar_t folder[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, folder);
  std::string text = "pasta=" + Utf8(folder) + "\n";
  for (int i = 1; i < argc; ++i) text += Utf8(argv[i]) + "\n";
  text += "programa=" + Utf8(own.c_str()) + "\n";
  // The batch as it is while it runs (OEM code page bytes, CR LF kept).
  const std::string batch = ReadBytes(folderOfSelf + L"instalacao.bat");
  if (!batch.empty()) text += "lote=" + batch;
  HANDLE file = CreateFileW(record.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD written = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
  const wchar_t* status = _wgetenv(L"INSTALADOR_STATUS");
  return status ? std::wcstol(status, nullptr, 10) : 0;
}
