// Where the program runs: executable, working folder, architecture, fixed folders.
#include <cstdio>
#include <cstdlib>

#include "platform/Platform.h"
#include "platform/win32/Text.h"
// shellapi.h and shlobj.h need the declarations of windows.h first.
#include <lmcons.h>
#include <shellapi.h>
#include <shlobj.h>

namespace platform {

using win32::Narrow;

// GetModuleFileNameW cuts a name that does not fit and returns the buffer's size, so only a
// smaller result is complete. The buffer doubles until then: 260, 520, 1040 characters. A failed
// call gives an empty string.
std::string ExecutablePath() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    DWORD size = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (size == 0) return std::string();
    if (size < buffer.size()) return Narrow(buffer.data(), size);
    buffer.resize(buffer.size() * 2);  // truncated: a long path
  }
}

// The first call counts the terminating null and the second does not, so success means size <
// needed. If the folder changes to a longer one between the calls, the second returns the larger
// size it wants and the answer is empty.
std::string WorkingFolder() {
  DWORD needed = GetCurrentDirectoryW(0, nullptr);
  if (needed == 0) return std::string();
  std::wstring buffer(needed, L'\0');
  DWORD size = GetCurrentDirectoryW(needed, buffer.data());
  return size > 0 && size < needed ? Narrow(buffer.data(), size) : std::string();
}

bool IsNative64Bit() {
  // Unlike GetSystemInfo, this describes the machine even when a 32-bit process runs under WOW64.
  SYSTEM_INFO info{};
  GetNativeSystemInfo(&info);
  return info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64 ||
         info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_IA64;
}

void LowerCurrentThreadPriority() {}

namespace {
// Without a final backslash, because both functions below add their own.
std::string programFilesRoot = "C:";
}

std::string ProgramFiles() { return programFilesRoot + "\\Program Files"; }

std::string ProgramFilesX86() { return programFilesRoot + "\\Program Files (x86)"; }

void SetProgramFilesRootForTests(const std::string& root) { programFilesRoot = root; }

// The parameters are ignored: the UTF-16 command line is parsed again, so characters outside the
// ANSI code page survive. Index 0, the program's name, is skipped. A failed parse gives an empty
// list, and LocalFree accepts the null pointer.
std::vector<std::string> CommandLineArguments(int, char**) {
  int count = 0;
  LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> result;
  for (int i = 1; arguments && i < count; ++i) result.push_back(win32::Narrow(arguments[i]));
  LocalFree(arguments);
  return result;
}

void AttachToParentConsole() {
  // Output already sent to a file, a pipe or a console stays where it is.
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  if (output != nullptr && output != INVALID_HANDLE_VALUE &&
      GetFileType(output) != FILE_TYPE_UNKNOWN) {
    return;
  }
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
  // The C streams were set up before this console was attached, so they must be reopened on it to
  // reach it.
  std::freopen("CONOUT$", "w", stdout);
  std::freopen("CONOUT$", "w", stderr);
}

std::string UserName() {
  wchar_t nome[UNLEN + 1] = {};
  DWORD tamanho = UNLEN + 1;
  return GetUserNameW(nome, &tamanho) ? Narrow(nome) : std::string();
}

unsigned long ProcessId() { return GetCurrentProcessId(); }

std::string ComputerName() {
  wchar_t nome[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD tamanho = MAX_COMPUTERNAME_LENGTH + 1;
  return GetComputerNameW(nome, &tamanho) ? Narrow(nome) : std::string();
}

std::string SystemDescription() {
  // GetVersionEx answers what the manifest declares; ntdll tells the real version.
  using TRtlGetVersion = LONG(WINAPI*)(OSVERSIONINFOW*);
  OSVERSIONINFOW versao{};
  versao.dwOSVersionInfoSize = sizeof versao;
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  const auto rtlGetVersion = ntdll ? reinterpret_cast<TRtlGetVersion>(reinterpret_cast<void*>(
                                         GetProcAddress(ntdll, "RtlGetVersion")))
                                   : nullptr;
  std::string texto = "Windows";
  // RtlGetVersion returns zero on success; the text is then like "Windows 10.0.19045 x64".
  // Otherwise the numbers are left out.
  if (rtlGetVersion && rtlGetVersion(&versao) == 0) {
    texto += " " + std::to_string(versao.dwMajorVersion) + "." +
             std::to_string(versao.dwMinorVersion) + "." + std::to_string(versao.dwBuildNumber);
  }
  return texto + (IsNative64Bit() ? " x64" : " x86");
}

std::string UserStateFolder() {
  // An environment value holds at most 32767 characters, so this size also fits the terminating
  // null.
  std::wstring pasta(32768, L'\0');
  DWORD tamanho =
      GetEnvironmentVariableW(L"LOCALAPPDATA", pasta.data(), static_cast<DWORD>(pasta.size()));
  if (tamanho > 0 && tamanho < pasta.size()) {
    pasta.resize(tamanho);
  } else {
    // Reached when the variable is unset or empty. SHGetFolderPathW expects a buffer of MAX_PATH
    // characters and reports no length, hence the cut at the null afterwards.
    pasta.assign(MAX_PATH, L'\0');
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, 0, pasta.data())))
      return std::string();
    pasta.resize(wcslen(pasta.c_str()));
  }
  if (pasta.empty()) return std::string();
  return Narrow(pasta) + "\\Atualizador";
}

}  // namespace platform
