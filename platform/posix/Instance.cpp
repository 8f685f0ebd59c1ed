// Locks: flock on a file, which the kernel drops when the last descriptor closes. The first
// window listens on a Unix socket beside its lock; a later start connects and goes.
#include "platform/Instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace platform {

namespace {

// Compares device and inode, which together identify a file whatever its name. A path that no
// longer exists counts as a different file.
bool SameFile(int fd, const std::string& path) {
  struct stat opened {
  }, named{};
  return fstat(fd, &opened) == 0 && stat(path.c_str(), &named) == 0 &&
         opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

std::string TemporaryFolder() {
  const char* folder = std::getenv("TMPDIR");
  return folder && *folder ? folder : "/tmp";
}

sockaddr_un SocketAddress(const std::string& name) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = TemporaryFolder() + "/" + name + ".socket";
  // A path exactly as long as the array is refused too, because the terminating zero needs a
  // place.
  if (path.size() >= sizeof address.sun_path)
    throw std::runtime_error(path + ": nome longo demais");
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

}  // namespace

// Returns null only when someone else holds the lock; other failures throw. It repeats until the
// file it locked is also the one that `path` names.
std::unique_ptr<FileLock> FileLock::TryAcquire(const std::string& path) {
  for (;;) {
    // Never through a link, and a FIFO put in its place must not block the open.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
    if (fd < 0) {
      const int error = errno;
      if (error == ELOOP) throw std::runtime_error(path + ": " + "é um link simbólico");
      throw std::system_error(error, std::generic_category(), path);
    }
    struct stat opened {};
    // With a second hard link the lock file would also be some other file, whose content
    // WriteOwner would wipe.
    if (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_nlink > 1) {
      close(fd);
      throw std::runtime_error(path + ": " + "não é um arquivo comum só desta instalação");
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int error = errno;
      close(fd);
      if (error == EWOULDBLOCK) return nullptr;
      throw std::system_error(error, std::generic_category(), path);
    }
    // The holder before us removes the file as it lets go: a lock on that old file is none.
    if (SameFile(fd, path)) return std::unique_ptr<FileLock>(new FileLock(path, fd));
    // Closing gives up the lock on the removed file; the next turn opens or creates the one now
    // under the name.
    close(fd);
  }
}

// Empties the file first, so that a shorter text leaves no tail of a longer one.
void FileLock::WriteOwner(const std::string& text) {
  const int fd = static_cast<int>(handle_);
  if (ftruncate(fd, 0) != 0) return;  // only a courtesy to whoever finds the lock taken
  static_cast<void>(pwrite(fd, text.data(), text.size(), 0));
}

// Takes no lock, and flock does not stop reads, so this works while another process is the holder.
// It returns at most 512 bytes, and an empty text on failure.
std::string FileLock::ReadOwner(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return {};
  char buffer[512];
  struct stat opened {};
  ssize_t size = -1;
  if (fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode)) size = read(fd, buffer, sizeof buffer);
  close(fd);
  return size > 0 ? std::string(buffer, static_cast<size_t>(size)) : std::string();
}

FileLock::~FileLock() {
  // The name goes while the lock is still held. In the other order a new holder could lock this
  // file and then have its name removed.
  unlink(path_.c_str());
  close(static_cast<int>(handle_));
}

FirstWindow::FirstWindow(std::unique_ptr<FileLock> lock, std::string name, int socket)
    : lock_(std::move(lock)), name_(std::move(name)), socket_(socket) {}

// Takes the lock before touching the socket, and returns null when another process has it. If a
// later step throws, the unique_ptr releases the lock on the way out.
std::unique_ptr<FirstWindow> FirstWindow::TryBecome(const std::string& name) {
  std::unique_ptr<FileLock> lock = FileLock::TryAcquire(TemporaryFolder() + "/" + name + ".janela");
  if (!lock) return nullptr;
  const sockaddr_un address = SocketAddress(name);
  // Non-blocking, so that the accept loop in TakeRequests ends when no connection is waiting.
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
  // Under the lock, a socket file there is one a killed first start left.
  unlink(address.sun_path);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      listen(fd, 8) != 0) {
    const int error = errno;
    close(fd);
    throw std::runtime_error(std::string(address.sun_path) + ": " + std::strerror(error));
  }
  // On Linux, connecting needs write permission on the socket file, so this mode keeps other
  // ordinary users out.
  chmod(address.sun_path, 0600);
  return std::unique_ptr<FirstWindow>(new FirstWindow(std::move(lock), name, fd));
}

FirstWindow::~FirstWindow() {
  // This body runs before lock_ is destroyed, so the socket file is removed while no other process
  // can have become the first window.
  unlink(SocketAddress(name_).sun_path);
  close(socket_);
}

void FirstWindow::Mark(void*) {}

int FirstWindow::RequestDescriptor() const { return socket_; }

// The connection itself is the request: nothing is read from it, and several waiting ones merge
// into a single true.
bool FirstWindow::TakeRequests() {
  bool requested = false;
  for (int client; (client = accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
    requested = true;
    close(client);
  }
  return requested;
}

// Retries because the first window may hold its lock before it listens. At least one attempt is
// made, even with a wait of 0; with 250 the attempts fall at about 0, 100 and 200 ms, and the last
// sleep passes the deadline.
bool BringFirstWindowToFront(const std::string& name, int waitMs) {
  const sockaddr_un address = SocketAddress(name);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  do {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool connected =
        connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    if (connected) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

}  // namespace platform
