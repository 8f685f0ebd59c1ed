/*
 * Writes a file under a random temporary name and renames it over the destination once the bytes
 * are on disk. The constructor creates the temporary file, Write appends to it, Restart empties it
 * and Commit flushes, closes and renames, in that order. Until Commit succeeds the destination is
 * untouched, and the destructor removes what was written. Write and Restart need the open stream,
 * so neither may follow Commit.
 */
#include "base/PartialFile.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <system_error>

#include "base/Erro.h"
#include "base/Path.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#else
#include <unistd.h>
#endif

namespace base {
namespace {

// The step that failed and the system's reason, with its code for those who act on it.
[[noreturn]] void Fail(const std::string& aStep, const std::string& aPath) {
  // errno is read before the message is built, since later library calls may change it.
  const std::error_code error(errno, std::generic_category());
  throw ErroDoSistema(error, aStep + ": " + error.message(), aPath);
}

// Fails when the name exists, so two downloads never share a temporary file.
std::FILE* OpenNew(const std::string& aPath) {
#ifdef _WIN32
  int descriptor = -1;
  if (_wsopen_s(&descriptor, PathFromUtf8(aPath).c_str(),
                _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, _SH_DENYWR, _S_IREAD | _S_IWRITE) != 0)
    return nullptr;
  std::FILE* file = _fdopen(descriptor, "wb");
  // Without a stream nothing else owns the descriptor, so it is closed here.
  if (!file) _close(descriptor);
  return file;
#else
  // The "x" mode makes fopen fail with EEXIST on an existing name, which the constructor looks
  // for.
  return std::fopen(aPath.c_str(), "wbx");
#endif
}

// fflush only hands the bytes to the system; the second call asks the system to put them on the
// disk.
bool FlushToDisk(std::FILE* aFile) {
  if (std::fflush(aFile) != 0) return false;
#ifdef _WIN32
  return _commit(_fileno(aFile)) == 0;
#else
  return fsync(fileno(aFile)) == 0;
#endif
}

std::string RandomSuffix() {
  static thread_local std::mt19937_64 generator{std::random_device{}()};
  static const char kDigits[] = "0123456789abcdef";
  std::string suffix;
  // Takes the low 32 bits, lowest digit first: a value ending in 1a2b3c4d gives "d4c3b2a1".
  for (uint64_t value = generator(), i = 0; i < 8; ++i, value >>= 4) suffix += kDigits[value & 15];
  return suffix;
}

}  // namespace

TPartialFile::TPartialFile(std::string aDestination) : FDestination(std::move(aDestination)) {
  for (int attempt = 0; attempt < 16 && !FFile; ++attempt) {
    FTemporaryPath = FDestination + "." + RandomSuffix() + ".part";
    FFile = OpenNew(FTemporaryPath);
    // Only a name already taken is worth another attempt; another error, such as a missing folder,
    // would just repeat.
    if (!FFile && errno != EEXIST) break;
  }
  if (!FFile) Fail("Não foi possível criar " + FTemporaryPath, FDestination);
  // Every writer hands large pieces (a download's, a copy's blocks): a buffer would only
  // copy each byte once more before the same system call.
  std::setvbuf(FFile, nullptr, _IONBF, 0);
}

TPartialFile::~TPartialFile() {
  if (FCommitted) return;
  // Closed before the removal, because Windows does not delete a file that is held open this way.
  Close();
  std::error_code ignored;
  std::filesystem::remove(PathFromUtf8(FTemporaryPath), ignored);
}

void TPartialFile::Write(const char* aData, size_t aSize) {
  if (std::fwrite(aData, 1, aSize, FFile) != aSize)
    Fail("Não foi possível gravar " + FTemporaryPath, FDestination);
  FSize += static_cast<int64_t>(aSize);
}

void TPartialFile::Restart() {
  std::fflush(FFile);
#ifdef _WIN32
  const bool emptied = _chsize_s(_fileno(FFile), 0) == 0;
#else
  const bool emptied = ftruncate(fileno(FFile), 0) == 0;
#endif
  if (!emptied) Fail("Não foi possível esvaziar " + FTemporaryPath, FDestination);
  // Truncating does not move the write position; without the rewind the next Write would leave a
  // gap of zeros at the start.
  std::rewind(FFile);
  FSize = 0;
}

void TPartialFile::Commit() {
  if (!FlushToDisk(FFile)) Fail("Não foi possível gravar " + FTemporaryPath, FDestination);
  if (std::fclose(FFile) != 0) {
    // fclose ends the stream even when it fails, so the pointer is cleared to keep the destructor
    // from closing it twice.
    FFile = nullptr;
    Fail("Não foi possível gravar " + FTemporaryPath, FDestination);
  }
  FFile = nullptr;
  std::error_code error;
  std::filesystem::rename(PathFromUtf8(FTemporaryPath), PathFromUtf8(FDestination), error);
  if (error)
    throw ErroDoSistema(error,
                        "Não foi possível substituir " + FDestination + ": " + error.message());
  FCommitted = true;
}

void TPartialFile::Close() {
  if (FFile) std::fclose(FFile);
  FFile = nullptr;
}

void WriteWholeFile(const std::string& aPath, const std::string& aBytes) {
  try {
    TPartialFile file(aPath);
    file.Write(aBytes.data(), aBytes.size());
    file.Commit();
  } catch (const std::exception& failure) {
    // No code is given, so the nested cause decides it. The temporary file is already gone, as
    // file was destroyed before this handler ran.
    throw EOperacao(std::nullopt, "Não foi possível gravar " + aPath + ": " + failure.what(),
                    aPath);
  }
}

}  // namespace base
