// File steps of the update run, with the Windows semantics the run relies on: a rename
// never overwrites, a copy fails when the target exists, names may differ in letter case.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <locale>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "platform/posix/Utf8.h"

namespace platform {
namespace {

FileResult Failed(int code) { return {std::error_code(code, std::generic_category())}; }
FileResult LastError() { return Failed(errno); }

// Links the new name first, because link fails with EEXIST when `to` is taken and so checks and
// claims the name in one step. Dropping the old name then completes the move.
FileResult RenameWithoutRenameat2(const std::string& from, const std::string& to) {
  if (link(from.c_str(), to.c_str()) == 0) {
    if (unlink(from.c_str()) == 0) return {};
    FileResult failure = LastError();
    // The old name could not be removed, so the new one goes and the file is back to where it was.
    unlink(to.c_str());
    return failure;
  }
  // Folders cannot be hard-linked; the check and the rename are then two steps.
  FileResult failure = LastError();
  struct stat target;
  // EPERM alone leads to the two-step way; EEXIST, for one, goes back to the caller as the answer.
  if (errno != EPERM) return failure;
  // lstat does not follow links, so a dangling link also counts as a taken name.
  if (lstat(to.c_str(), &target) == 0) return Failed(EEXIST);
  if (rename(from.c_str(), to.c_str()) == 0) return {};
  return LastError();
}

// write may take fewer bytes than it is offered: if 40000 of 65536 are taken, the next call starts
// at byte 40000 with 25536 left.
bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t written = write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

// On failure errno still holds the reason from read or write, and CopyNoReplace builds its result
// from it.
bool CopyContent(int from, int to) {
  char buffer[65536];
  for (;;) {
    ssize_t got = read(from, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    if (!WriteAll(to, buffer, static_cast<size_t>(got))) return false;
  }
}

// Looks the locale up once and keeps it static, since the facet is valid only while a locale
// refers to it. Where C.UTF-8 is not installed the result is null, and FoldCase then changes ASCII
// letters alone.
const std::ctype<wchar_t>* UnicodeCase() {
  static const std::ctype<wchar_t>* facet = []() -> const std::ctype<wchar_t>* {
    try {
      static const std::locale utf8("C.UTF-8");
      return &std::use_facet<std::ctype<wchar_t>>(utf8);
    } catch (const std::runtime_error&) {
      return nullptr;
    }
  }();
  return facet;
}

char32_t FoldCase(char32_t code) {
  if (code < 0x80) return (code >= 'A' && code <= 'Z') ? code + ('a' - 'A') : code;
  const std::ctype<wchar_t>* facet = UnicodeCase();
  return facet ? static_cast<char32_t>(facet->tolower(static_cast<wchar_t>(code))) : code;
}

bool EqualIgnoringCase(const std::string& a, const std::string& b) {
  // Invalid bytes map to lone surrogates, so they stay distinct from real letters.
  std::u32string left = posix::DecodeUtf8(a, 0xDC00), right = posix::DecodeUtf8(b, 0xDC00);
  // Folding turns one code point into exactly one, so names of different length cannot match: "ß"
  // never equals "SS".
  if (left.size() != right.size()) return false;
  for (size_t i = 0; i < left.size(); ++i) {
    if (FoldCase(left[i]) != FoldCase(right[i])) return false;
  }
  return true;
}

// The entry of `folder` whose name matches `name` regardless of case; the first in byte
// order when several do, so the answer does not depend on the directory's order.
std::string FindIgnoringCase(const std::string& folder, const std::string& name) {
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return name;
  std::string found;
  while (dirent* entry = readdir(dir)) {
    std::string candidate = entry->d_name;
    if (candidate == "." || candidate == "..") continue;
    if (EqualIgnoringCase(candidate, name) && (found.empty() || candidate < found)) {
      found = candidate;
    }
  }
  closedir(dir);
  return found.empty() ? name : found;
}

}  // namespace

// Puts `replacement` under the name `target` and leaves the old file as `backup`. Permissions and
// backup come before the rename, so a failure in either leaves the target untouched, and the
// rename itself swaps the files in one step.
FileResult ReplaceKeepingBackup(const std::string& replacement, const std::string& target,
                                const std::string& backup) {
  struct stat info {};
  if (lstat(replacement.c_str(), &info) != 0) return LastError();
  const bool hadTarget = lstat(target.c_str(), &info) == 0;
  // The new file keeps the permission bits of the one it replaces (a program its execute bit).
  struct stat current {};
  // stat follows a link, so the bits come from the file behind it; a dangling link leaves the
  // replacement with its own bits.
  if (hadTarget && stat(target.c_str(), &current) == 0 &&
      chmod(replacement.c_str(), current.st_mode & 07777) != 0) {
    return LastError();
  }
  // A hard link costs no copying, and the copy serves where linking fails. An existing backup
  // makes both fail, so it is not overwritten.
  if (hadTarget && link(target.c_str(), backup.c_str()) != 0) {
    if (FileResult copied = CopyNoReplace(target, backup); !copied) return copied;
  }
  if (rename(replacement.c_str(), target.c_str()) == 0) return {};
  FileResult failure = LastError();
  // The old file still stands under its own name, so the backup just made is not needed.
  if (hadTarget) unlink(backup.c_str());
  return failure;
}

FileResult RenameNoReplace(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return {};
  }
  // EINVAL can come from a file system that does not know the flag, and ENOSYS from a kernel
  // without the call. Other errors are final.
  if (errno != EINVAL && errno != ENOSYS) return LastError();
  return RenameWithoutRenameat2(from, to);
}

FileResult CopyNoReplace(const std::string& from, const std::string& to) {
  int source = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (source < 0) return LastError();
  struct stat status;
  FileResult opened;
  if (fstat(source, &status) != 0) {
    opened = LastError();
  } else if (!S_ISREG(status.st_mode)) {
    opened = Failed(S_ISDIR(status.st_mode) ? EISDIR : EINVAL);
  }
  if (!opened) {
    close(source);
    return opened;
  }
  // O_EXCL fails on an existing name, even a dangling link. Past this point the target was created
  // here, which is why a failed copy may delete it. The umask can still clear some of the bits
  // asked for.
  int target = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, status.st_mode & 07777);
  if (target < 0) {
    FileResult failure = LastError();
    close(source);
    return failure;
  }
  FileResult result;
  if (!CopyContent(source, target)) result = LastError();
  // Some file systems report a failed write only on close. An earlier error from the copy is kept,
  // as it is the first cause.
  if (close(target) != 0 && result) result = LastError();
  close(source);
  if (!result) unlink(to.c_str());
  return result;
}

FileResult DeleteFile(const std::string& path) {
  struct stat status;
  if (lstat(path.c_str(), &status) != 0) return LastError();
  // Gives folders a definite EISDIR. A link to a folder is no folder to lstat, so the link itself
  // is deleted.
  if (S_ISDIR(status.st_mode)) return Failed(EISDIR);
  if (unlink(path.c_str()) == 0) return {};
  return LastError();
}

// Follows links, unlike NameExists: a link to a regular file counts here, while a dangling link or
// a folder does not.
bool FileExists(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

bool NameExists(const std::string& path) {
  struct stat status;
  return lstat(path.c_str(), &status) == 0;
}

bool IsLink(const std::string& path) {
  struct stat status;
  return lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

// An error ends the listing without a report: a folder that cannot be opened gives an empty list.
std::vector<std::string> ListFolder(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
       entry.increment(error)) {
    names.push_back(entry->path().filename().string());
  }
  return names;
}

FileResult RemoveFolderTree(const std::string& folder) {
  std::error_code error;
  std::filesystem::remove_all(folder, error);
  return {error};
}

// Makes each missing level from the top down, since mkdir creates just one. With "/" as separator,
// "a/b" sets next to 1 and then 3, trying "a" and "a/b"; position goes 0, 2, 4 and the loop ends
// past the length of 3.
FileResult CreateFolders(const std::string& path) {
  if (path.empty()) return Failed(ENOENT);
  std::string partial;
  size_t position = 0;
  while (position <= path.size()) {
    size_t next = path.find(kSeparator, position);
    if (next == std::string::npos) next = path.size();
    partial = path.substr(0, next);
    if (!partial.empty()) {
      struct stat existing;
      bool folder = stat(partial.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode);
      if (!folder && mkdir(partial.c_str(), 0777) != 0) return LastError();
    }
    position = next + 1;
  }
  struct stat status;
  if (stat(path.c_str(), &status) != 0) return LastError();
  return S_ISDIR(status.st_mode) ? FileResult{} : Failed(ENOTDIR);
}

// Rebuilds the path from the top, taking each component in the spelling found on disk. If
// "/data/file.txt" exists and "/Data" does not, "/Data/FILE.txt" becomes "/data/file.txt".
// Components that are not found keep the caller's spelling, so the result can also name a file yet
// to be created.
std::string ResolveCase(const std::string& path) {
  std::string resolved;
  size_t position = 0;
  if (!path.empty() && path[0] == kSeparator) {
    resolved = std::string(1, kSeparator);
    position = 1;
  }
  bool searching = true;  // once a component is missing, nothing below it can be found
  while (position < path.size()) {
    size_t next = path.find(kSeparator, position);
    bool last = next == std::string::npos;
    std::string component = path.substr(position, last ? std::string::npos : next - position);
    if (searching && !component.empty() && component != "." && component != "..") {
      // An exact match wins over other spellings, and the folder is read only when there is none.
      if (!NameExists(resolved + component)) {
        std::string folder = resolved.empty() ? std::string(".") : resolved;
        component = FindIgnoringCase(folder, component);
        searching = NameExists(resolved + component);
      }
    }
    resolved += component;
    if (last) break;
    resolved += kSeparator;
    position = next + 1;
  }
  return resolved;
}

FileResult AppendToFile(const std::string& path, const std::string& bytes) {
  // O_APPEND moves each write to the current end of the file, and O_NOFOLLOW refuses a link as the
  // last component.
  const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return LastError();
  size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    // A write that takes nothing sets no errno and could repeat without end, so it is reported as
    // EIO.
    if (n <= 0) {
      FileResult failure = n < 0 ? LastError() : Failed(EIO);
      close(fd);
      return failure;
    }
    written += static_cast<size_t>(n);
  }
  return close(fd) == 0 ? FileResult{} : LastError();
}

}  // namespace platform
