// Where the program runs: executable, working folder, architecture.
#include <pwd.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include "platform/Platform.h"

namespace platform {

// Skips argv[0], the program's own name. When argc is 0 both iterators equal argv, so the result
// is empty instead of starting past the end.
std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

std::string ExecutablePath() {
  char buffer[PATH_MAX];
  // readlink writes no terminator, so the string is built from the returned size; a failure (-1)
  // gives an empty string.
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

void LowerCurrentThreadPriority() {
#ifdef __linux__
  // Linux's nice value is a thread's own, inherited from the thread that started it; a
  // failure leaves it as it was.
  constexpr int kLower = 10, kLowest = 19;
  const auto thread = static_cast<id_t>(syscall(SYS_gettid));
  // -1 is both getpriority's error return and a valid nice value, so only errno, cleared first,
  // tells them apart. The new value stops at 19: 0 becomes 10, 12 becomes 19.
  errno = 0;
  const int now = getpriority(PRIO_PROCESS, thread);
  if (errno == 0)
    static_cast<void>(setpriority(PRIO_PROCESS, thread, std::min(now + kLower, kLowest)));
#endif
}

std::string UserName() {
  // The account database comes first, asked for the effective user; $USER serves only when that
  // user has no entry there.
  if (const passwd* conta = getpwuid(geteuid())) return conta->pw_name;
  const char* usuario = std::getenv("USER");
  return usuario ? usuario : std::string();
}

std::string ComputerName() {
  // Zeroed and passed one byte short, so the name stays terminated even if gethostname cuts it.
  char nome[HOST_NAME_MAX + 1] = {};
  return gethostname(nome, sizeof nome - 1) == 0 ? std::string(nome) : std::string();
}

unsigned long ProcessId() { return static_cast<unsigned long>(getpid()); }

std::string SystemDescription() {
  utsname name{};
  if (uname(&name) != 0) return std::string();
  return std::string(name.sysname) + " " + name.release + " " + name.machine;
}

std::string UserStateFolder() {
  // XDG takes only absolute folders: a relative $XDG_STATE_HOME counts as unset.
  const char* estado = std::getenv("XDG_STATE_HOME");
  if (estado != nullptr && estado[0] == '/') return std::string(estado) + "/atualizador";
  const char* casa = std::getenv("HOME");
  // A relative $HOME counts as unset too, and the account's own folder takes its place. With
  // /home/u the result is /home/u/.local/state/atualizador; with no folder at all it is empty.
  std::string pasta = casa != nullptr && casa[0] == '/' ? casa : std::string();
  if (pasta.empty()) {
    if (const passwd* conta = getpwuid(geteuid())) pasta = conta->pw_dir ? conta->pw_dir : "";
  }
  return pasta.empty() ? std::string() : pasta + "/.local/state/atualizador";
}

}  // namespace platform
