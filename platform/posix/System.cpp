// Where the program runs: executable, working folder, architecture.
#include <sys/utsname.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "platform/Platform.h"

namespace platform {

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

std::string ExecutablePath() {
  char buffer[PATH_MAX];
  ssize_t size = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  return size > 0 ? std::string(buffer, size) : std::string();
}

std::string WorkingFolder() {
  char buffer[PATH_MAX];
  return getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string();
}

bool IsNative64Bit() {
  utsname name{};
  if (uname(&name) != 0) return false;
  return std::string(name.machine) == "x86_64";
}

void AttachToParentConsole() {}

}  // namespace platform
