// Who holds a file, as the Restart Manager tells it: the same list Windows' own dialogs show.
#include <windows.h>
// restartmanager.h needs the declarations of windows.h first.
#include <restartmanager.h>

#include <string>
#include <vector>

#include "platform/Platform.h"
#include "platform/win32/Text.h"

namespace platform {

namespace {

constexpr size_t kMostNamed = 8;

// One Restart Manager session, ended whatever happens.
class Session {
 public:
  Session() {
    WCHAR key[CCH_RM_SESSION_KEY + 1] = {};
    FOpen = RmStartSession(&FHandle, 0, key) == ERROR_SUCCESS;
  }
  ~Session() {
    if (FOpen) RmEndSession(FHandle);
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  bool Open() const { return FOpen; }
  DWORD Handle() const { return FHandle; }

 private:
  DWORD FHandle = 0;
  bool FOpen = false;
};

}  // namespace

std::vector<std::string> ProgramsHolding(const std::string& path) {
  std::vector<std::string> holders;
  Session session;
  if (!session.Open()) return holders;
  const std::wstring wide = win32::WidenPath(path);
  LPCWSTR files[] = {wide.c_str()};
  if (RmRegisterResources(session.Handle(), 1, files, 0, nullptr, 0, nullptr) != ERROR_SUCCESS) {
    return holders;
  }
  std::vector<RM_PROCESS_INFO> processes;
  UINT needed = 0, count = 0;
  DWORD reasons = 0;
  DWORD result = RmGetList(session.Handle(), &needed, &count, nullptr, &reasons);
  // The list may grow between the two calls: a few tries.
  for (int tries = 0; result == ERROR_MORE_DATA && tries < 3; ++tries) {
    processes.resize(needed);
    count = needed;
    result = RmGetList(session.Handle(), &needed, &count, processes.data(), &reasons);
  }
  if (result != ERROR_SUCCESS) return holders;
  const DWORD self = GetCurrentProcessId();
  for (UINT i = 0; i < count && i < processes.size() && holders.size() < kMostNamed; ++i) {
    const RM_PROCESS_INFO& process = processes[i];
    if (process.Process.dwProcessId == self) continue;
    std::wstring name(process.strAppName, wcsnlen(process.strAppName, CCH_RM_MAX_APP_NAME));
    holders.push_back((name.empty() ? std::string("?") : win32::Narrow(name)) + " (processo " +
                      std::to_string(process.Process.dwProcessId) + ")");
  }
  return holders;
}

}  // namespace platform
