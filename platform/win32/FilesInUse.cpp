// Replacing files that a running program may hold. Windows refuses to overwrite or delete a
// DLL that a program loaded (access denied) but lets it be renamed: the old file moves aside
// under a name that a later sweep deletes once nobody holds it.
#include <atomic>
#include <cerrno>
#include <cstdio>

#include "platform/Platform.h"
#include "platform/win32/Text.h"

namespace platform {

using win32::WidenPath;

namespace {

// Ends the name of a file moved aside; nothing else in an installation ends so.
constexpr wchar_t kAsideSuffix[] = L".atualizador-substituido";

FileResult LastError() {
  return {std::error_code(static_cast<int>(GetLastError()), std::system_category())};
}

bool HeldByAProgram(DWORD error) {
  return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION ||
         error == ERROR_LOCK_VIOLATION || error == ERROR_USER_MAPPED_FILE;
}

// A name beside `target` that no other replacement of this or another run can take.
std::wstring AsideName(const std::wstring& target) {
  static std::atomic<unsigned> counter{0};
  wchar_t unique[48];
  std::swprintf(unique, sizeof unique / sizeof unique[0], L".%lx-%llx-%x",
                static_cast<unsigned long>(GetCurrentProcessId()),
                static_cast<unsigned long long>(GetTickCount64()), counter++);
  return target + unique + kAsideSuffix;
}

bool EndsWithAsideSuffix(const std::wstring& name) {
  const std::wstring suffix = kAsideSuffix;
  return name.size() > suffix.size() &&
         CompareStringOrdinal(name.c_str() + name.size() - suffix.size(),
                              static_cast<int>(suffix.size()), suffix.c_str(),
                              static_cast<int>(suffix.size()), TRUE) == CSTR_EQUAL;
}

void Sweep(const std::wstring& folder) {
  WIN32_FIND_DATAW entry;
  HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring name = entry.cFileName;
    if (name == L"." || name == L"..") continue;
    const std::wstring path = folder + L"\\" + name;
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      // A junction may lead out of the installation, or back into it.
      if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) Sweep(path);
    } else if (EndsWithAsideSuffix(name)) {
      DeleteFileW(path.c_str());  // still held: the next sweep tries again
    }
  } while (FindNextFileW(search, &entry));
  FindClose(search);
}

}  // namespace

FileResult ReplaceFile(const std::string& from, const std::string& to) {
  const std::wstring source = WidenPath(from), target = WidenPath(to);
  if (MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) return {};
  const FileResult refused = LastError();
  if (!HeldByAProgram(static_cast<DWORD>(refused.error.value())) ||
      GetFileAttributesW(target.c_str()) == INVALID_FILE_ATTRIBUTES) {
    return refused;
  }
  const std::wstring aside = AsideName(target);
  if (!MoveFileExW(target.c_str(), aside.c_str(), 0)) return refused;
  if (MoveFileExW(source.c_str(), target.c_str(), 0)) {
    DeleteFileW(aside.c_str());  // succeeds when the holder let go in the meantime
    return {};
  }
  const FileResult failed = LastError();
  MoveFileExW(aside.c_str(), target.c_str(), 0);
  return failed;
}

void SweepReplacedFiles(const std::string& folder) {
  std::wstring root = WidenPath(folder);
  while (!root.empty() && (root.back() == L'\\' || root.back() == L'/')) root.pop_back();
  if (!root.empty()) Sweep(root);
}

std::string FileResult::Reason() const {
  return error.category() == std::system_category()
             ? win32::SystemMessage(static_cast<DWORD>(error.value()))
             : error.message();
}

FaultKind KindOfFault(const std::error_code& error) {
  if (error.category() == std::generic_category()) {
    switch (error.value()) {
      case ENOSPC:
      case EFBIG:
        return FaultKind::DiskFull;
      case EACCES:
      case EPERM:
      case EROFS:
        return FaultKind::AccessDenied;
      case EBUSY:
        return FaultKind::InUse;
      default:
        return FaultKind::Other;
    }
  }
  if (error.category() != std::system_category()) return FaultKind::Other;
  switch (static_cast<DWORD>(error.value())) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_FILE_TOO_LARGE:
      return FaultKind::DiskFull;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_PRIVILEGE_NOT_HELD:
      return FaultKind::AccessDenied;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_USER_MAPPED_FILE:
      return FaultKind::InUse;
    default:
      return FaultKind::Other;
  }
}

}  // namespace platform
