// Opens a file with its default action and waits for the program, without spinning: the
// wait blocks on a process descriptor that becomes readable when the child ends.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/Platform.h"

extern char** environ;

namespace platform {

namespace {

bool IsBatchFile(const std::string& file) {
  auto dot = file.find_last_of("./");
  if (dot == std::string::npos || file[dot] != '.') return false;
  std::string extension = file.substr(dot);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension == ".bat" || extension == ".cmd";
}

// The batch's lines as /bin/sh reads them: the CR of every CR LF goes.
std::optional<std::string> ReadBatchScript(const std::string& file) {
  errno = 0;
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    if (errno == 0) errno = ENOENT;
    return std::nullopt;
  }
  std::string script((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  script.erase(std::remove(script.begin(), script.end(), '\r'), script.end());
  return script;
}

std::vector<std::string> MergedEnvironment(const Environment& extraEnv) {
  std::set<std::string> replaced(std::begin(kSecretVariables), std::end(kSecretVariables));
  for (const auto& [name, value] : extraEnv) replaced.insert(name);
  std::vector<std::string> entries;
  for (char** entry = environ; entry && *entry; ++entry) {
    std::string text(*entry);
    if (!replaced.count(text.substr(0, text.find('=')))) entries.push_back(text);
  }
  for (const auto& [name, value] : extraEnv) entries.push_back(name + "=" + value);
  return entries;
}

std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (auto& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// The child starts with no blocked signals and the default action for the ones a GUI
// program may have changed.
// The pid, or the reason it could not be started.
struct Spawned {
  pid_t pid = 0;
  std::error_code error;
};

Spawned Spawn(std::vector<std::string> arguments, const Environment& extraEnv,
              const std::string& workingFolder) {
  std::vector<std::string> environment = MergedEnvironment(extraEnv);
  std::vector<char*> argv = Pointers(arguments);
  std::vector<char*> envp = Pointers(environment);

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t noSignals;
  sigemptyset(&noSignals);
  posix_spawnattr_setsigmask(&attributes, &noSignals);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGCHLD);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!workingFolder.empty()) posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());

  pid_t pid = 0;
  int error = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) return {0, std::error_code(error, std::generic_category())};
  return {pid, {}};
}

std::optional<ElevationForTests>& ElevationSetByTests() {
  static std::optional<ElevationForTests> elevation;
  return elevation;
}

bool IsReadable(int fd) {
  pollfd entry{fd, POLLIN, 0};
  return poll(&entry, 1, 0) > 0;
}

void WaitUntilReadable(int fd, const MessagePump& pump) {
  if (pump.processPending) pump.processPending();
  while (!IsReadable(fd)) {
    if (pump.waitForMessagesOrFd) {
      pump.waitForMessagesOrFd(fd);
    } else {
      pollfd entry{fd, POLLIN, 0};
      poll(&entry, 1, -1);
    }
  }
}

int Reap(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

int ExitStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 1;
}

// Kernels without process descriptors: a thread reaps the child and closes a pipe, whose
// read end then becomes readable.
int WaitThroughReaperThread(pid_t pid, const MessagePump& pump) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return ExitStatus(Reap(pid));
  int status = 0;
  std::thread reaper([&status, pid, writeEnd = ends[1]] {
    status = Reap(pid);
    close(writeEnd);
  });
  WaitUntilReadable(ends[0], pump);
  reaper.join();
  close(ends[0]);
  return ExitStatus(status);
}

int WaitForExit(pid_t pid, const MessagePump& pump) {
  int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) return WaitThroughReaperThread(pid, pump);
  WaitUntilReadable(fd, pump);
  close(fd);
  return ExitStatus(Reap(pid));
}

}  // namespace

ShellThread::ShellThread() = default;
ShellThread::~ShellThread() = default;

// A child never waited for is reaped by whoever waits for all children, or by init.
RunningProgram::~RunningProgram() = default;

OpenOutcome RunningProgram::Wait(const MessagePump& pump) {
  if (FHandle == 0) return FFailure;
  const int status = WaitForExit(static_cast<pid_t>(std::exchange(FHandle, 0)), pump);
  return {status, {}};
}

OpenOutcome OpenAndWait(const std::string& file, const OpenOptions& options,
                        const MessagePump& pump) {
  return Open(file, options).Wait(pump);
}

RunningProgram Open(const std::string& file, const OpenOptions& options) {
  RunningProgram program;
  // No prompt here: the rights are the caller's, unless a test plays the user who refuses.
  if (options.verb == kVerbRunAs && ElevationSetByTests() &&
      !ElevationSetByTests()->promptAccepted) {
    program.FFailure = {std::nullopt, std::make_error_code(std::errc::operation_canceled)};
    return program;
  }
  std::vector<std::string> arguments;
  if (IsBatchFile(file)) {
    std::optional<std::string> script = ReadBatchScript(file);
    if (!script) {
      program.FFailure = {std::nullopt, std::error_code(errno, std::generic_category())};
      return program;
    }
    // -e: the batch stops at its first failing line, with that line's status.
    arguments = {"/bin/sh", "-e", "-c", *script, file};
  } else {
    arguments = {file};
  }
  arguments.insert(arguments.end(), options.arguments.begin(), options.arguments.end());
  Spawned spawned = Spawn(std::move(arguments), options.extraEnv, options.workingFolder);
  if (spawned.error) {
    program.FFailure = {std::nullopt, spawned.error};
    return program;
  }
  program.FHandle = spawned.pid;
  return program;
}

bool OpenOutcome::Declined() const {
  return error == std::make_error_code(std::errc::operation_canceled);
}

std::string OpenOutcome::Reason() const { return FileResult{error}.Reason(); }

bool IsElevated() {
  if (ElevationSetByTests()) return ElevationSetByTests()->elevated;
  return geteuid() == 0;
}

void SetElevationForTests(std::optional<ElevationForTests> elevation) {
  ElevationSetByTests() = elevation;
}

}  // namespace platform
