#pragma once
// One run at a time: exclusive locks that the system drops when their holder ends, however
// it ends, and the hand-over of the right to come to the front.
#include <memory>
#include <string>

namespace platform {

class FileLock {
 public:
  // Takes the lock named by the file `path` (created when missing, removed when released).
  // Nothing when another holder has it; throws std::runtime_error with the system's reason
  // when the file cannot be made or is not a plain file of its own (a link, a reparse point,
  // a folder, a second name of another file): it is never followed. Programs this one
  // starts never inherit it.
  static std::unique_ptr<FileLock> TryAcquire(const std::string& path);
  ~FileLock();
  // Says who holds the lock, for those who find it taken (at most a few hundred bytes).
  void WriteOwner(const std::string& text);
  // What the holder of the lock at `path` wrote of itself; empty when nothing can be read.
  static std::string ReadOwner(const std::string& path);
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  FileLock(std::string path, long long handle) : path_(std::move(path)), handle_(handle) {}
  std::string path_;
  long long handle_;  // a descriptor on POSIX, a HANDLE on Windows
};

// The first window of a program: it holds the lock `name` (a plain file name, the same for
// every start of that program by that user) for its life, and later starts find it.
class FirstWindow {
 public:
  // Nothing when another start holds `name`. Throws std::runtime_error when the lock or the
  // socket cannot be made.
  static std::unique_ptr<FirstWindow> TryBecome(const std::string& name);
  ~FirstWindow();
  FirstWindow(const FirstWindow&) = delete;
  FirstWindow& operator=(const FirstWindow&) = delete;

  // Windows: marks the top-level window (its HWND) so later starts find it and bring it to
  // the front themselves, which Windows allows only to the program the user just started.
  void Mark(void* nativeWindow);
  // POSIX: a descriptor that turns readable when a later start asks for the window; -1 on
  // Windows, where no request reaches the first start.
  int RequestDescriptor() const;
  // POSIX: takes the pending requests; true when there was one.
  bool TakeRequests();

 private:
  FirstWindow(std::unique_ptr<FileLock> lock, std::string name, int socket);
  std::unique_ptr<FileLock> lock_;
  std::string name_;
  int socket_;
};

// A later start: brings the first window of `name` to the front. False when no first
// window answered within `waitMs` (it may still be starting).
bool BringFirstWindowToFront(const std::string& name, int waitMs);

}  // namespace platform
