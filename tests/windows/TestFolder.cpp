/*
 * Creates a separate temporary folder per object and deletes it with its contents on destruction.
 * Paths are UTF-8 and are widened before reaching the file streams, and text is read and written
 * in binary, so line endings stay as given.
 */
#include "TestFolder.h"

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/Platform.h"
#include "platform/win32/Text.h"

namespace {
std::filesystem::path NativePath(const std::string& path) {
  return std::filesystem::path(platform::win32::Widen(path));
}
}  // namespace

TTestFolder::TTestFolder() {
  static int counter = 0;
  wchar_t temp[MAX_PATH + 1];
  DWORD size = GetTempPathW(MAX_PATH + 1, temp);
  // The process id separates concurrent runs and the counter separates folders within one.
  // GetTempPathW already ends its path with a backslash.
  FPath = platform::win32::Narrow(temp, size) + "atualizador-" +
          std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++counter) + "\\";
  if (!platform::CreateFolders(FPath)) throw std::runtime_error("cannot create " + FPath);
}

TTestFolder::~TTestFolder() {
  // A destructor must not throw, so a failed removal is ignored.
  std::error_code ignored;
  std::filesystem::remove_all(NativePath(FPath), ignored);
}

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream file(NativePath(path), std::ios::binary);
  file << text;
  if (!file) throw std::runtime_error("cannot write " + path);
}

std::string ReadText(const std::string& path) {
  std::ifstream file(NativePath(path), std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}
