/*
 * Cuts a path just after its last separator, so the two parts joined give the path back: "/a/b"
 * yields "/a/" and "b", "/a/" an empty name.
 */
#include "platform/PathParts.h"

namespace platform {

namespace {

#ifdef _WIN32
constexpr const char* kFolderEnds = "\\/:";
#else
constexpr const char* kFolderEnds = "/";
#endif

std::size_t FolderLength(const std::string& path) {
  const std::size_t last = path.find_last_of(kFolderEnds);
  return last == std::string::npos ? 0 : last + 1;
}

}  // namespace

std::string FolderOf(const std::string& path) { return path.substr(0, FolderLength(path)); }

std::string FileNameOf(const std::string& path) { return path.substr(FolderLength(path)); }

}  // namespace platform
