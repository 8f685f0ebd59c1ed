#pragma once
// Operations that differ between Windows and the other systems. posix/ and win32/
// implement this header; nothing here includes Qt.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#if defined(_WIN32) && defined(DeleteFile)
#undef DeleteFile  // windows.h's name for DeleteFileW would rename platform::DeleteFile
#endif
#if defined(_WIN32) && defined(ReplaceFile)
#undef ReplaceFile  // likewise for platform::ReplaceFile
#endif

namespace platform {

#ifdef _WIN32
constexpr char kSeparator = '\\';
#else
constexpr char kSeparator = '/';
#endif

// The program's arguments after its name, in UTF-8 (Windows reads them from the wide
// command line, whatever the code page).
std::vector<std::string> CommandLineArguments(int argc, char** argv);
// The path of the running executable, in UTF-8.
std::string ExecutablePath();
// The current working folder, without a trailing separator (a root keeps its own).
std::string WorkingFolder();
// True on a 64-bit x86 (or Itanium) system, whatever the bitness of this program.
bool IsNative64Bit();
// Background work that a bounded queue keeps from falling far behind (a download's digests
// and file writes) yields the core to the thread that feeds it, and to the user's programs,
// where the system shares cores by weight (Linux: ten nice steps lower still get a tenth of a
// busy core). Windows runs strictly by priority, so there the thread stays as it is: a lower
// one would wait behind any busy program, and the download with it.
void LowerCurrentThreadPriority();
// Gives the unseen modes the console they were started from: a Windows program with a
// window has none of its own. Output that the caller already redirected stays where it is.
void AttachToParentConsole();

// Who runs the program and where, as the support log's first line of a run names them.
std::string UserName();
std::string ComputerName();
unsigned long ProcessId();
// "Windows 10.0.19045 x64", "Linux 6.1.0-18-amd64 x86_64".
std::string SystemDescription();
// The current user's own folder for the program's records: %LOCALAPPDATA%\Atualizador on
// Windows, $XDG_STATE_HOME/atualizador (by default ~/.local/state/atualizador) elsewhere.
// Empty when it cannot be told.
std::string UserStateFolder();

// The current user's desktop folder; empty when it cannot be told.
std::string DesktopFolder();
// The desktop every user sees (installers put shortcuts there); empty when it cannot be
// told. On POSIX there is none unless a test names one.
std::string PublicDesktopFolder();
void SetPublicDesktopForTests(const std::string& folder);

struct ShellLink {
  std::string description;
  std::string target;
  std::string arguments;
  std::string workingDirectory;
};
// Saves a shell link (.lnk) file, replacing one of that name. Throws std::runtime_error
// with the system's reason when the link cannot be created or saved.
void SaveShellLink(const ShellLink& link, const std::string& lnkPath);

// The outcome of a file step: true when done; otherwise `error` holds the system's reason.
// Never dropped unread: a step that failed must say so or say why it does not matter.
struct [[nodiscard]] FileResult {
  std::error_code error;
  explicit operator bool() const { return !error; }
  // The system's own text for `error`, as the operator should read it.
  std::string Reason() const;
};

// File steps. None throws; each tells whether it did its work, and why not.
FileResult RenameNoReplace(const std::string& from, const std::string& to);
FileResult CopyNoReplace(const std::string& from, const std::string& to);
// Puts `replacement` under the name `target`, keeping the old `target` as `backup` (a name
// that must be free). When it fails, `target` is as it was and `replacement` stays. On POSIX
// `target` is never missing at any moment (a link keeps the backup, then one rename
// replaces); on Windows two renames follow each other, so that a program that is running can
// still be replaced. On POSIX the new file takes the permission bits of the old one.
FileResult ReplaceKeepingBackup(const std::string& replacement, const std::string& target,
                                const std::string& backup);
FileResult DeleteFile(const std::string& path);
// Deletes a temporary file that a failed step leaves behind, where that failure is what the
// caller reports: a file that will not go stays for the next clean-up.
inline void DeleteLeftover(const std::string& path) { static_cast<void>(DeleteFile(path)); }
bool FileExists(const std::string& path);  // a regular file
bool NameExists(const std::string& path);  // any file or folder
// A symbolic link, or on Windows any reparse point (junctions included): a path that goes
// through one may lead anywhere.
bool IsLink(const std::string& path);
FileResult CreateFolders(const std::string& path);  // with every missing parent
// The names in `folder`, without "." and ".."; empty when it cannot be read.
std::vector<std::string> ListFolder(const std::string& folder);
// Removes `folder` and everything below it; a folder that is not there is no failure. A
// linked folder inside is removed as a link, never followed.
FileResult RemoveFolderTree(const std::string& folder);
// Appends `bytes` to the file `path`, creating it. A symbolic link (on Windows, any reparse
// point) in its place is refused, never followed: a log must not write where a link points.
FileResult AppendToFile(const std::string& path, const std::string& bytes);
// On POSIX, each component of `path` that does not exist as written is replaced by an
// existing entry whose name differs only in letter case. Windows names ignore case
// already, so there it returns `path` unchanged.
std::string ResolveCase(const std::string& path);

// What kind of refusal a failed file step's error is, for the codes scripts act on. Errors
// of either category (the system's and errno's) are understood.
enum class FaultKind { DiskFull, AccessDenied, InUse, Other };
FaultKind KindOfFault(const std::error_code& error);

// Puts `from` under the name `to`, replacing a file of that name. A target the system keeps
// in use (a DLL that a running program loaded, on Windows) is first renamed aside to a name
// that SweepReplacedFiles removes once it is free. True when done; `to` is never missing.
FileResult ReplaceFile(const std::string& from, const std::string& to);
// The programs other than this one that hold `path` open, as "NAME (processo PID)", at most a
// few; empty when none is known. Windows: the Restart Manager; Linux: what /proc tells.
std::vector<std::string> ProgramsHolding(const std::string& path);
// Deletes what ReplaceFile moved aside in `folder` (and below), where no program holds it.
void SweepReplacedFiles(const std::string& folder);

// The proxy that the current user's system settings choose for `url` ("host:port"), or empty
// for a direct connection. Only consulted when the settings name no proxy.
std::string SystemProxyFor(const std::string& url);

// The bytes of a batch file holding `text` (UTF-8), as the command interpreter reads them.
// Throws std::runtime_error for a character that the interpreter's code page lacks, which
// would otherwise name another file.
std::string EncodeForCommandInterpreter(const std::string& text);

// Drops a URL from the system's download cache, if it has one.
void DropUrlFromCache(const std::string& url);

// How the caller keeps its window alive while a started program runs.
struct MessagePump {
  // Handles the window messages pending now, and returns.
  std::function<void()> processPending;
  // POSIX: blocks until `fd` is readable, handling window messages as they arrive.
  // Empty: the wait blocks on `fd` alone.
  std::function<void(int fd)> waitForMessagesOrFd;
};
// What a thread other than the window's needs, while it lives, to start programs through
// the shell and write shortcuts (Windows: COM in a single-threaded apartment, as the shell
// asks of its callers). Nothing elsewhere.
class ShellThread {
 public:
  ShellThread();
  ~ShellThread();
  ShellThread(const ShellThread&) = delete;
  ShellThread& operator=(const ShellThread&) = delete;

 private:
  bool FReady = false;
};
using Environment = std::vector<std::pair<std::string, std::string>>;

// The shell verb that asks for the administrator's rights.
inline const char* const kVerbRunAs = "runas";

struct OpenOptions {
  bool minimized = false;
  Environment extraEnv;       // added to the child's environment
  std::string verb;           // empty: the file type's default action; kVerbRunAs: elevated
  std::string workingFolder;  // empty: this process's own
  // Handed to the program one by one, as written (Windows: quoted for the C runtime's rules).
  std::vector<std::string> arguments;
};

struct [[nodiscard]] OpenOutcome {
  std::optional<int> status;  // the exit status once it ended; empty when it never started
  std::error_code error;      // why it never started
  // The user refused the elevation prompt.
  bool Declined() const;
  // The system's own text for `error`.
  std::string Reason() const;
};

// Opens `file` (a .bat runs in the command interpreter; on POSIX its lines run through
// /bin/sh) and waits for it to end. The shell shows no box of its own: a file it cannot open
// comes back as `error`. The child never inherits a secret of this process (the storage keys,
// the database password): it gets one only through `extraEnv`. An elevated child gets the
// system's environment for the user, not this process's.
OpenOutcome OpenAndWait(const std::string& file, const OpenOptions& options,
                        const MessagePump& pump);
// The same in two moves: Open starts the program (an elevation prompt is answered there),
// Wait waits for its end. A program never waited for is left to run on its own.
class RunningProgram {
 public:
  RunningProgram() = default;
  RunningProgram(RunningProgram&& other) noexcept;
  RunningProgram& operator=(RunningProgram&& other) noexcept;
  ~RunningProgram();
  // False when it never started; Wait then gives the reason.
  bool Started() const { return FHandle != 0 || FUnknown; }
  OpenOutcome Wait(const MessagePump& pump);

 private:
  friend RunningProgram Open(const std::string& file, const OpenOptions& options);
  std::intptr_t FHandle = 0;  // the process (Windows: its handle; POSIX: its id)
  bool FUnknown = false;      // started, but the shell gave no process to wait for
  OpenOutcome FFailure;
};
RunningProgram Open(const std::string& file, const OpenOptions& options);

// True when this process holds the administrator's full rights (elevated, or root).
bool IsElevated();
// POSIX has no elevation prompt: tests say whether this process counts as elevated and how
// the prompt would be answered. Nothing: the real state, and no prompt.
struct ElevationForTests {
  bool elevated = false;
  bool promptAccepted = true;
};
void SetElevationForTests(std::optional<ElevationForTests> elevation);

// The variables that hold secrets and never pass to a child by inheritance.
inline const char* const kSecretVariables[] = {"AWS_ACCESS_KEY_ID", "AWS_SECRET_ACCESS_KEY",
                                               "AWS_SESSION_TOKEN", "ISC_PASSWORD"};

// The file version of a Windows executable, from its version resource ("20.2.0.15"), or
// nothing when it has none or cannot be read. Elsewhere the file's own bytes are read, as
// outside input: a hostile file gives nothing, never a crash or a wait.
std::optional<std::string> FileVersion(const std::string& path);

// Fixed Windows locations. On POSIX they lie under a root that tests may move.
std::string ProgramFiles();     // "C:\Program Files"
std::string ProgramFilesX86();  // "C:\Program Files (x86)"
void SetProgramFilesRootForTests(const std::string& root);

}  // namespace platform
