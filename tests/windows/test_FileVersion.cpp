// Windows' own reader of version resources against the PE reader that the other systems
// use: both must give the same version for every program and library that Windows carries,
// 64-bit and 32-bit.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/PeVersion.h"
#include "platform/Platform.h"
#include "platform/win32/Text.h"

namespace {

std::optional<std::string> ReadFromBytes(const std::string& pPath) {
  std::ifstream in(std::filesystem::path(platform::win32::Widen(pPath)), std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return platform::PeFileVersion([&](std::uint64_t offset, unsigned char* into, std::size_t count) {
    if (offset > bytes.size() || count > bytes.size() - offset) return false;
    std::memcpy(into, bytes.data() + offset, count);
    return true;
  });
}

std::string WindowsFolder() {
  wchar_t folder[MAX_PATH];
  const UINT length = GetWindowsDirectoryW(folder, MAX_PATH);
  return platform::win32::Narrow(folder, length);
}

}  // namespace

TEST(FileVersion, ThePeReaderAgreesWithWindowsOnItsOwnFiles) {
  int withVersion = 0;
  for (const char* subfolder : {"\\system32\\", "\\syswow64\\"}) {
    const std::string folder = WindowsFolder() + subfolder;
    for (const std::string& name : platform::ListFolder(folder)) {
      const std::string path = folder + name;
      if (!name.ends_with(".exe") && !name.ends_with(".dll")) continue;
      if (!platform::FileExists(path)) continue;
      const auto windows = platform::FileVersion(path);
      EXPECT_EQ(ReadFromBytes(path), windows) << path;
      if (windows) ++withVersion;
    }
  }
  // Enough real files had a version to make the comparison count.
  EXPECT_GE(withVersion, 100);
}
