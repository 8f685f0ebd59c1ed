// Who holds a file, from /proc: an open descriptor, the program itself, or a mapped library.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/Platform.h"

namespace platform {

namespace {

namespace fs = std::filesystem;

// The scan of /proc stops once this many holders are found.
constexpr size_t kMostNamed = 8;

// The links under /proc carry resolved absolute paths, so the target needs the same form before
// they are compared as text. An empty result means that it could not be resolved.
std::string Canonical(const std::string& path) {
  std::error_code error;
  const fs::path canonical = fs::canonical(path, error);
  return error ? std::string() : canonical.string();
}

bool LinkNames(const fs::path& link, const std::string& target) {
  std::error_code error;
  const fs::path read = fs::read_symlink(link, error);
  return !error && read.string() == target;
}

bool OpensOrRuns(const fs::path& process, const std::string& target) {
  if (LinkNames(process / "exe", target)) return true;
  std::error_code error;
  // A descriptor folder that cannot be read only ends this loop; the maps are still tried.
  for (fs::directory_iterator descriptor(process / "fd", error), end; !error && descriptor != end;
       descriptor.increment(error)) {
    if (LinkNames(descriptor->path(), target)) return true;
  }
  std::ifstream maps(process / "maps");
  for (std::string line; std::getline(maps, line);) {
    const size_t slash = line.find('/');
    // The columns before the path in a maps line (addresses, permissions, offset, device, inode)
    // contain no slash, so the first one starts the path. Comparing to the end of the line keeps
    // "/lib/a.so" from matching "/lib/a.so.1".
    if (slash != std::string::npos && line.compare(slash, std::string::npos, target) == 0) {
      return true;
    }
  }
  return false;
}

// The name is empty when the process has ended in the meantime, and "?" then takes its place.
std::string NameOf(const fs::path& process) {
  std::string name;
  std::getline(std::ifstream(process / "comm"), name);
  return name.empty() ? "?" : name;
}

}  // namespace

std::vector<std::string> ProgramsHolding(const std::string& path) {
  std::vector<std::string> holders;
  const std::string target = Canonical(path);
  if (target.empty()) return holders;
  const std::string self = std::to_string(getpid());
  std::error_code error;
  for (fs::directory_iterator entry("/proc", error), end;
       !error && entry != end && holders.size() < kMostNamed; entry.increment(error)) {
    const std::string pid = entry->path().filename().string();
    // /proc also holds entries such as "meminfo"; those named by digits alone are processes. The
    // calling process is left out.
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos || pid == self) {
      continue;
    }
    // A process may end, or hide its details, while it is looked at: it is skipped.
    if (OpensOrRuns(entry->path(), target)) {
      holders.push_back(NameOf(entry->path()) + " (processo " + pid + ")");
    }
  }
  return holders;
}

}  // namespace platform
