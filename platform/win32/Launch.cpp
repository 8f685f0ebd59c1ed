// Opens a file through the shell and waits for the process while the window stays live.
#include <windows.h>
// shellapi.h needs the declarations of windows.h first.
#include <shellapi.h>

#include <optional>

#include "platform/Platform.h"
#include "platform/win32/Text.h"

namespace platform {

using win32::Widen;

namespace {
constexpr int kUnknownStatus = -1;

// Puts the caller's variables into this process's environment, which the started process
// inherits, takes the secrets out of it, and puts the previous values back afterwards.
class EnvironmentOverlay {
 public:
  explicit EnvironmentOverlay(const Environment& extra) {
    for (const char* secret : kSecretVariables) Set(Widen(secret), nullptr);
    for (const auto& [name, value] : extra) {
      std::wstring wideValue = Widen(value);
      Set(Widen(name), wideValue.c_str());
    }
  }
  ~EnvironmentOverlay() {
    for (auto saved = FSaved.rbegin(); saved != FSaved.rend(); ++saved)
      SetEnvironmentVariableW(saved->first.c_str(),
                              saved->second ? saved->second->c_str() : nullptr);
  }
  EnvironmentOverlay(const EnvironmentOverlay&) = delete;
  EnvironmentOverlay& operator=(const EnvironmentOverlay&) = delete;

 private:
  void Set(const std::wstring& name, const wchar_t* value) {
    FSaved.push_back({name, Read(name)});
    SetEnvironmentVariableW(name.c_str(), value);
  }

  static std::optional<std::wstring> Read(const std::wstring& name) {
    DWORD needed = GetEnvironmentVariableW(name.c_str(), nullptr, 0);
    if (needed == 0)
      return GetLastError() == ERROR_ENVVAR_NOT_FOUND ? std::nullopt
                                                      : std::optional<std::wstring>(L"");
    std::wstring value(needed, L'\0');
    DWORD size = GetEnvironmentVariableW(name.c_str(), value.data(), needed);
    value.resize(size < needed ? size : 0);
    return value;
  }

  std::vector<std::pair<std::wstring, std::optional<std::wstring>>> FSaved;
};

void DispatchPendingMessages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

HANDLE StartWithShell(const std::string& file, bool minimized, const Environment& extraEnv) {
  EnvironmentOverlay environment(extraEnv);
  std::wstring wideFile = Widen(file);
  SHELLEXECUTEINFOW launch{};
  launch.cbSize = sizeof launch;
  launch.fMask = SEE_MASK_NOCLOSEPROCESS;
  launch.lpFile = wideFile.c_str();  // the whole text is the file: spaces need no quotes
  launch.nShow = minimized ? SW_SHOWMINIMIZED : SW_SHOWNORMAL;
  if (!ShellExecuteExW(&launch)) return INVALID_HANDLE_VALUE;
  return launch.hProcess;
}

// Blocks until the process ends, handling window messages as soon as they arrive. The
// handle, not the exit code, tells the end: a program may well exit with STILL_ACTIVE.
int WaitForExit(HANDLE process, const MessagePump& pump) {
  for (;;) {
    DWORD woke =
        MsgWaitForMultipleObjectsEx(1, &process, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    if (woke == WAIT_OBJECT_0 + 1) {
      pump.processPending ? pump.processPending() : DispatchPendingMessages();
      continue;
    }
    DWORD code = 0;
    if (woke == WAIT_OBJECT_0 && GetExitCodeProcess(process, &code)) return static_cast<int>(code);
    return kUnknownStatus;  // a handle that cannot be waited on or read
  }
}
}  // namespace

std::optional<int> OpenAndWait(const std::string& file, bool minimized, const Environment& extraEnv,
                               const MessagePump& pump) {
  HANDLE process = StartWithShell(file, minimized, extraEnv);
  if (process == INVALID_HANDLE_VALUE) return std::nullopt;
  // No handle: the shell passed the file to a program that was already running.
  if (process == nullptr) return kUnknownStatus;
  int status = WaitForExit(process, pump);
  CloseHandle(process);
  return status;
}

}  // namespace platform
