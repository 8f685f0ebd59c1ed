// Where the program runs: executable, working folder, architecture, fixed folders.
#include <cstdio>
#include <cstdlib>

#include "platform/Platform.h"
#include "platform/win32/Text.h"
// shellapi.h needs the declarations of windows.h first.
#include <shellapi.h>

namespace platform {

using win32::Narrow;

std::string ExecutablePath() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    DWORD size = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (size == 0) return std::string();
    if (size < buffer.size()) return Narrow(buffer.data(), size);
    buffer.resize(buffer.size() * 2);  // truncated: a long path
  }
}

std::string WorkingFolder() {
  DWORD needed = GetCurrentDirectoryW(0, nullptr);
  if (needed == 0) return std::string();
  std::wstring buffer(needed, L'\0');
  DWORD size = GetCurrentDirectoryW(needed, buffer.data());
  return size > 0 && size < needed ? Narrow(buffer.data(), size) : std::string();
}

bool IsNative64Bit() {
  SYSTEM_INFO info{};
  GetNativeSystemInfo(&info);
  return info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64 ||
         info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_IA64;
}

namespace {
std::string programFilesRoot = "C:";
}

std::string ProgramFiles() { return programFilesRoot + "\\Program Files"; }

std::string ProgramFilesX86() { return programFilesRoot + "\\Program Files (x86)"; }

void SetProgramFilesRootForTests(const std::string& root) { programFilesRoot = root; }

std::vector<std::string> CommandLineArguments(int, char**) {
  int count = 0;
  LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> result;
  for (int i = 1; arguments && i < count; ++i) result.push_back(win32::Narrow(arguments[i]));
  LocalFree(arguments);
  return result;
}

void AttachToParentConsole() {
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  if (output != nullptr && output != INVALID_HANDLE_VALUE &&
      GetFileType(output) != FILE_TYPE_UNKNOWN) {
    return;
  }
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
  std::freopen("CONOUT$", "w", stdout);
  std::freopen("CONOUT$", "w", stderr);
}

}  // namespace platform
