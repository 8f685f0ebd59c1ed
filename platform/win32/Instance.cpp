// Locks: a file opened with no sharing and deleted when its handle closes, which the system
// does for a program that ends in any way. The first window carries a property named after
// its lock; a later start finds it and brings it to the front.
#include "platform/Instance.h"

#include <chrono>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "platform/win32/Text.h"

namespace platform {

namespace {

// The system's code travels with the failure, so that the caller can tell a folder this user
// may not write from any other fault; the text stays the system's own words.
class ELockFailure : public std::system_error {
 public:
  ELockFailure(DWORD error, const std::string& text)
      : std::system_error(static_cast<int>(error), std::system_category()), FText(text) {}
  const char* what() const noexcept override { return FText.c_str(); }

 private:
  std::string FText;
};

std::wstring TemporaryFolder() {
  wchar_t buffer[MAX_PATH + 1];
  const DWORD size = GetTempPathW(MAX_PATH + 1, buffer);
  return size > 0 && size <= MAX_PATH ? std::wstring(buffer, size) : std::wstring(L".\\");
}

struct Search {
  std::wstring property;
  HWND found = nullptr;
};

BOOL CALLBACK FindMarked(HWND window, LPARAM parameter) {
  Search& search = *reinterpret_cast<Search*>(parameter);
  if (GetPropW(window, search.property.c_str()) == nullptr) return TRUE;
  search.found = window;
  return FALSE;
}

// A name that is not a plain file (a folder, a link or another reparse point) is never
// followed nor taken for a lock that someone holds.
void RefuseOddName(const std::string& path, const std::wstring& name) {
  const DWORD attributes = GetFileAttributesW(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) {
    throw std::runtime_error(path + ": não é um arquivo comum (pasta ou link)");
  }
}

}  // namespace

std::unique_ptr<FileLock> FileLock::TryAcquire(const std::string& path) {
  const std::wstring name = win32::Widen(path);
  RefuseOddName(path, name);
  // A file that its last holder is deleting refuses every opening for a moment; one that
  // stays refused is one this user may not write.
  for (int attempt = 0;; ++attempt) {
    // Not inheritable: a batch file the run starts must not keep the lock after it. Others
    // may read who holds it, never write or take it.
    const HANDLE handle = CreateFileW(
        name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
        FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      BY_HANDLE_FILE_INFORMATION information{};
      if (!GetFileInformationByHandle(handle, &information) ||
          (information.dwFileAttributes &
           (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ||
          information.nNumberOfLinks > 1) {
        CloseHandle(handle);
        throw std::runtime_error(path + ": não é um arquivo comum só desta instalação");
      }
      return std::unique_ptr<FileLock>(new FileLock(path, reinterpret_cast<long long>(handle)));
    }
    const DWORD error = GetLastError();
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) return nullptr;
    if (error == ERROR_ACCESS_DENIED && attempt < 10 &&
        GetFileAttributesW(name.c_str()) != INVALID_FILE_ATTRIBUTES) {
      Sleep(50);
      continue;
    }
    RefuseOddName(path, name);
    throw ELockFailure(error, path + ": " + win32::SystemMessage(error));
  }
}

void FileLock::WriteOwner(const std::string& text) {
  const HANDLE handle = reinterpret_cast<HANDLE>(handle_);
  // Only a courtesy to whoever finds the lock taken: a failure changes nothing.
  if (SetFilePointer(handle, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) return;
  if (!SetEndOfFile(handle)) return;
  DWORD written = 0;
  WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

std::string FileLock::ReadOwner(const std::string& path) {
  const HANDLE handle = CreateFileW(win32::Widen(path).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return {};
  char buffer[512];
  DWORD size = 0;
  if (!ReadFile(handle, buffer, sizeof buffer, &size, nullptr)) size = 0;
  CloseHandle(handle);
  return std::string(buffer, size);
}

FileLock::~FileLock() { CloseHandle(reinterpret_cast<HANDLE>(handle_)); }

FirstWindow::FirstWindow(std::unique_ptr<FileLock> lock, std::string name, int socket)
    : lock_(std::move(lock)), name_(std::move(name)), socket_(socket) {}

std::unique_ptr<FirstWindow> FirstWindow::TryBecome(const std::string& name) {
  std::unique_ptr<FileLock> lock =
      FileLock::TryAcquire(win32::Narrow(TemporaryFolder()) + name + ".janela");
  if (!lock) return nullptr;
  return std::unique_ptr<FirstWindow>(new FirstWindow(std::move(lock), name, -1));
}

FirstWindow::~FirstWindow() = default;

void FirstWindow::Mark(void* nativeWindow) {
  SetPropW(static_cast<HWND>(nativeWindow), win32::Widen(name_).c_str(),
           reinterpret_cast<HANDLE>(1));
}

int FirstWindow::RequestDescriptor() const { return -1; }

bool FirstWindow::TakeRequests() { return false; }

bool BringFirstWindowToFront(const std::string& name, int waitMs) {
  Search search{win32::Widen(name)};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  do {
    EnumWindows(FindMarked, reinterpret_cast<LPARAM>(&search));
    if (search.found) {
      if (IsIconic(search.found)) ShowWindow(search.found, SW_RESTORE);
      SetForegroundWindow(search.found);
      return true;
    }
    // The first start may hold the lock and not show its window yet.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

}  // namespace platform
