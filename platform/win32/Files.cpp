// File steps of the update run, in the Win32 calls' own semantics.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "platform/win32/Text.h"

namespace platform {

using win32::WidenPath;

namespace {
FileResult Failed(DWORD code) {
  return {std::error_code(static_cast<int>(code), std::system_category())};
}
FileResult LastError() { return Failed(GetLastError()); }
// Reads the error before anything can replace it: temporary wide paths built in the caller's
// argument are destroyed only after this returns.
FileResult Done(BOOL succeeded) { return succeeded ? FileResult{} : LastError(); }

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool IsFolder(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Where the components that may be created begin: after "C:\", "\\server\share\" or "\".
size_t FirstCreatableComponent(const std::wstring& path) {
  // In \\server\share\a the separators after the two names are at 8 and 14, so the result is 15. A
  // path that ends within the server or share name has nothing to create.
  if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
    size_t server = path.find_first_of(L"\\/", 2);
    if (server == std::wstring::npos) return path.size();
    size_t share = path.find_first_of(L"\\/", server + 1);
    return share == std::wstring::npos ? path.size() : share + 1;
  }
  // C:\a gives 3; C:a, relative to the drive's current folder, gives 2.
  if (path.size() >= 2 && path[1] == L':') return path.size() >= 3 && IsSeparator(path[2]) ? 3 : 2;
  return !path.empty() && IsSeparator(path[0]) ? 1 : 0;
}
std::wstring Joined(std::wstring folder, const wchar_t* name) {
  if (!folder.empty() && !IsSeparator(folder.back())) folder += L'\\';
  return folder + name;
}

bool IsDotEntry(const wchar_t* name) { return !wcscmp(name, L".") || !wcscmp(name, L".."); }

// Calls `each` for every entry of `folder` but "." and "..".
template <typename Each>
void ForEachEntry(const std::wstring& folder, Each each) {
  WIN32_FIND_DATAW entry;
  HANDLE search = FindFirstFileExW(Joined(folder, L"*").c_str(), FindExInfoBasic, &entry,
                                   FindExSearchNameMatch, nullptr, 0);
  // A folder that cannot be searched gives no calls, just like an empty one, and the caller is not
  // told.
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    if (!IsDotEntry(entry.cFileName)) each(entry);
  } while (FindNextFileW(search, &entry));
  FindClose(search);
}

// A linked folder (junction, symbolic link) goes as a link: what it points to stays.
FileResult RemoveTree(const std::wstring& folder) {
  // Keeps the latest failure among the entries; one that cannot be removed does not stop the
  // others.
  FileResult last;
  ForEachEntry(folder, [&](const WIN32_FIND_DATAW& entry) {
    const std::wstring path = Joined(folder, entry.cFileName);
    const DWORD attributes = entry.dwFileAttributes;
    FileResult step;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      step = RemoveTree(path);
    } else if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
      step = Done(RemoveDirectoryW(path.c_str()));
    } else {
      // DeleteFileW refuses a read-only file, so the mark is cleared first.
      if (attributes & FILE_ATTRIBUTE_READONLY)
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
      step = Done(DeleteFileW(path.c_str()));
    }
    if (!step) last = step;
  });
  // Runs after ForEachEntry has closed its search handle, which would otherwise keep the folder in
  // use. If an entry failed, its error is returned, since the folder's own would merely say that
  // it is not empty.
  FileResult removed = Done(RemoveDirectoryW(folder.c_str()));
  return last ? removed : last;
}
}  // namespace

// Gives bare names, files and folders alike, in the order the file system yields them.
std::vector<std::string> ListFolder(const std::string& folder) {
  std::vector<std::string> names;
  ForEachEntry(WidenPath(folder), [&](const WIN32_FIND_DATAW& entry) {
    names.push_back(win32::Narrow(entry.cFileName));
  });
  return names;
}

FileResult RemoveFolderTree(const std::string& folder) {
  const std::wstring wide = WidenPath(folder);
  // A folder that is already gone counts as removed; any other reason for not reading its
  // attributes is a failure.
  if (GetFileAttributesW(wide.c_str()) == INVALID_FILE_ATTRIBUTES) {
    const DWORD code = GetLastError();
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? FileResult{}
                                                                        : Failed(code);
  }
  return RemoveTree(wide);
}

FileResult RenameNoReplace(const std::string& from, const std::string& to) {
  // With no flags the move fails if `to` exists, and a file is not copied to another volume.
  return Done(MoveFileExW(WidenPath(from).c_str(), WidenPath(to).c_str(), 0));
}

FileResult ReplaceKeepingBackup(const std::string& replacement, const std::string& target,
                                const std::string& backup) {
  // Checked before anything moves, so a missing replacement leaves the target where it was.
  if (GetFileAttributesW(WidenPath(replacement).c_str()) == INVALID_FILE_ATTRIBUTES)
    return LastError();
  // A running program can be renamed but not overwritten, so the old file moves first.
  const bool hadTarget = GetFileAttributesW(WidenPath(target).c_str()) != INVALID_FILE_ATTRIBUTES;
  if (hadTarget) {
    // An existing backup is not overwritten: the rename fails and the target stays in place.
    if (FileResult moved = RenameNoReplace(target, backup); !moved) return moved;
  }
  FileResult placed = RenameNoReplace(replacement, target);
  // Puts the old file back under its name. The result of this step is dropped, so the caller gets
  // the error that stopped the replacement.
  if (!placed && hadTarget) RenameNoReplace(backup, target);
  return placed;
}

FileResult CopyNoReplace(const std::string& from, const std::string& to) {
  return Done(CopyFileW(WidenPath(from).c_str(), WidenPath(to).c_str(), TRUE));
}

FileResult DeleteFile(const std::string& path) {
  // Unlike RemoveTree, leaves the read-only mark alone, so such a file is refused.
  return Done(DeleteFileW(WidenPath(path).c_str()));
}

bool FileExists(const std::string& path) {
  DWORD attributes = GetFileAttributesW(WidenPath(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsLink(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(WidenPath(path).c_str());
  // True for any reparse point, junctions included, and judged on the name itself, so a link whose
  // destination is gone still counts.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool NameExists(const std::string& path) {
  WIN32_FIND_DATAW entry;
  // A search also accepts a pattern: for folder\* the answer is true only if the folder holds
  // something besides the dot entries.
  HANDLE search = FindFirstFileW(WidenPath(path).c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return false;
  bool found = false;
  do {
    std::wstring name = entry.cFileName;
    found = name != L"." && name != L"..";
  } while (!found && FindNextFileW(search, &entry));
  FindClose(search);
  return found;
}

FileResult CreateFolders(const std::string& path) {
  std::wstring wide = WidenPath(path);
  while (wide.size() > 1 && IsSeparator(wide.back()) && wide.size() > FirstCreatableComponent(wide))
    wide.pop_back();
  if (wide.empty()) return Failed(ERROR_PATH_NOT_FOUND);
  FileResult last;
  // For C:\a\b the scan starts at 3, creates C:\a at the separator at 4, and the call after the
  // loop creates C:\a\b.
  for (size_t at = FirstCreatableComponent(wide); at < wide.size(); ++at) {
    if (IsSeparator(wide[at])) last = Done(CreateDirectoryW(wide.substr(0, at).c_str(), nullptr));
  }
  last = Done(CreateDirectoryW(wide.c_str(), nullptr));
  // Errors from the steps are expected, as parents often exist already; what counts is whether the
  // folder is there at the end.
  if (IsFolder(wide)) return {};
  return last ? Failed(ERROR_DIRECTORY) : last;
}

std::string ResolveCase(const std::string& path) { return path; }

FileResult AppendToFile(const std::string& path, const std::string& bytes) {
  // The reparse point itself is opened, not what it points to, and then refused.
  HANDLE file =
      CreateFileW(WidenPath(path).c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return LastError();
  // Asked of the open handle, not of the path, so the answer concerns the very file that will be
  // written.
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file, &info)) {
    // Taken before CloseHandle, which may change the last error.
    FileResult failure = LastError();
    CloseHandle(file);
    return failure;
  }
  if (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) {
    CloseHandle(file);
    return Failed(ERROR_CANT_ACCESS_FILE);
  }
  size_t written = 0;
  while (written < bytes.size()) {
    DWORD part = 0;
    // At most 1 MiB per call, which also keeps the size within a DWORD: 2.5 MiB takes three calls
    // if each writes in full.
    const DWORD size = static_cast<DWORD>(std::min<size_t>(bytes.size() - written, 1u << 20));
    if (!WriteFile(file, bytes.data() + written, size, &part, nullptr) || part == 0) {
      FileResult failure = LastError();
      CloseHandle(file);
      // A call that succeeds but writes nothing may leave no error code, which would read as
      // success; a write fault is reported instead. Bytes already appended stay in the file.
      return failure ? Failed(ERROR_WRITE_FAULT) : failure;
    }
    written += part;
  }
  return Done(CloseHandle(file));
}

}  // namespace platform
