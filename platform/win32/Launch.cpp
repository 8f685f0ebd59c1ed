// Opens a file through the shell and waits for the process while the window stays live.
#include <windows.h>
// shellapi.h needs the declarations of windows.h first.
#include <objbase.h>
#include <shellapi.h>

#include <optional>
#include <utility>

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

struct Started {
  HANDLE process = nullptr;  // none: the shell passed the file to a program already running
  std::error_code error;
};

// One argument as the C runtime's parser gives it back: quoted when it holds a space, a tab
// or a quote, with the backslashes before a quote (or the closing one) doubled.
std::wstring QuotedArgument(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) return argument;
  std::wstring quoted = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, L'\\');
  return quoted + L"\"";
}

std::wstring CommandLineOf(const std::vector<std::string>& arguments) {
  std::wstring line;
  for (const std::string& argument : arguments) {
    if (!line.empty()) line += L' ';
    line += QuotedArgument(Widen(argument));
  }
  return line;
}

Started StartWithShell(const std::string& file, const OpenOptions& options) {
  EnvironmentOverlay environment(options.extraEnv);
  std::wstring wideFile = Widen(file);
  std::wstring parameters = CommandLineOf(options.arguments);
  std::wstring verb = Widen(options.verb);
  std::wstring folder = Widen(options.workingFolder);
  SHELLEXECUTEINFOW launch{};
  launch.cbSize = sizeof launch;
  // No box of the shell's own: it would wait for a click that an unattended run never gives.
  launch.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
  launch.lpVerb = verb.empty() ? nullptr : verb.c_str();
  launch.lpFile = wideFile.c_str();  // the whole text is the file: spaces need no quotes
  launch.lpParameters = parameters.empty() ? nullptr : parameters.c_str();
  launch.lpDirectory = folder.empty() ? nullptr : folder.c_str();
  launch.nShow = options.minimized ? SW_SHOWMINIMIZED : SW_SHOWNORMAL;
  if (!ShellExecuteExW(&launch)) {
    DWORD code = GetLastError();
    return {nullptr, std::error_code(static_cast<int>(code ? code : ERROR_FILE_NOT_FOUND),
                                     std::system_category())};
  }
  return {launch.hProcess, {}};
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

ShellThread::ShellThread()
    : FReady(
          SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {}

ShellThread::~ShellThread() {
  if (FReady) CoUninitialize();
}

RunningProgram::~RunningProgram() {
  if (FHandle != 0) CloseHandle(reinterpret_cast<HANDLE>(FHandle));
}

OpenOutcome RunningProgram::Wait(const MessagePump& pump) {
  if (FUnknown) return {kUnknownStatus, {}};
  if (FHandle == 0) return FFailure;
  const HANDLE process = reinterpret_cast<HANDLE>(std::exchange(FHandle, 0));
  const int status = WaitForExit(process, pump);
  CloseHandle(process);
  return {status, {}};
}

RunningProgram Open(const std::string& file, const OpenOptions& options) {
  RunningProgram program;
  Started started = StartWithShell(file, options);
  if (started.error) {
    program.FFailure = {std::nullopt, started.error};
  } else if (started.process == nullptr) {
    program.FUnknown = true;
  } else {
    program.FHandle = reinterpret_cast<std::intptr_t>(started.process);
  }
  return program;
}

OpenOutcome OpenAndWait(const std::string& file, const OpenOptions& options,
                        const MessagePump& pump) {
  return Open(file, options).Wait(pump);
}

bool OpenOutcome::Declined() const {
  return error == std::error_code(ERROR_CANCELLED, std::system_category());
}

std::string OpenOutcome::Reason() const { return FileResult{error}.Reason(); }

bool IsElevated() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  const bool read = GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size);
  CloseHandle(token);
  return read && elevation.TokenIsElevated != 0;
}

// Windows asks the user itself.
void SetElevationForTests(std::optional<ElevationForTests>) {}

}  // namespace platform
