/*
 * Maps a whole file into memory for reading: the constructor opens, measures and maps it, and the
 * destructor releases the view. Both handles are closed before the constructor returns, so the
 * view is all the object holds. A failed step throws with the path and the system's reason.
 */
#include "platform/MappedFile.h"

#include <stdexcept>

#include "platform/win32/Text.h"

namespace platform {

namespace {

[[noreturn]] void Fail(const std::string& path, DWORD error) {
  throw std::runtime_error(path + ": " + win32::SystemMessage(error));
}

}  // namespace

MappedFile::MappedFile(const std::string& path) {
  // Others may read the file meanwhile, never change it under the view.
  HANDLE file = CreateFileW(win32::WidenPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) Fail(path, GetLastError());
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file, &size)) {
    // Read before CloseHandle, which may overwrite the thread's last error.
    const DWORD error = GetLastError();
    CloseHandle(file);
    Fail(path, error);
  }
  FSize = static_cast<std::size_t>(size.QuadPart);
  // CreateFileMappingW refuses a zero-length file, so an empty one skips the mapping and still
  // succeeds.
  if (FSize > 0) {
    HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (!mapping) {
      const DWORD error = GetLastError();
      CloseHandle(file);
      Fail(path, error);
    }
    FData = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
    const DWORD error = GetLastError();
    CloseHandle(mapping);  // the view keeps the mapping and the file
    if (!FData) {
      CloseHandle(file);
      Fail(path, error);
    }
  }
  CloseHandle(file);
}

MappedFile::~MappedFile() {
  if (FData) UnmapViewOfFile(FData);
}

}  // namespace platform
