// Where the program runs, and the desktop folder read from the current user's registry.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <optional>

#include "TestFolder.h"
#include "platform/Platform.h"
#include "platform/win32/Text.h"

using platform::win32::Narrow;
using platform::win32::Widen;

// GetNativeSystemInfo reports the real processor even to a 32-bit process under WOW64, where
// GetSystemInfo would answer x86. The ASSERT makes an x64 machine a precondition: elsewhere the
// test fails instead of being skipped.
TEST(System, AnX64SystemCountsAs64Bit) {
  SYSTEM_INFO info{};
  GetNativeSystemInfo(&info);
  ASSERT_EQ(info.wProcessorArchitecture, PROCESSOR_ARCHITECTURE_AMD64);
  EXPECT_TRUE(platform::IsNative64Bit());
}

TEST(System, ExecutablePathNamesThisProgram) {
  std::string path = platform::ExecutablePath();
  ASSERT_GT(path.size(), 2u);
  EXPECT_EQ(path[1], ':');
  // Tied to the name of the built test program, so renaming that executable means changing this
  // text too.
  EXPECT_TRUE(path.ends_with("\\test_win32_system.exe")) << path;
  EXPECT_TRUE(platform::FileExists(path));
}

TEST(System, WorkingFolderComesBackInUtf8WithoutTrailingSeparator) {
  TTestFolder folder;
  std::string inner = folder.Path() + "pasta de instalação";
  ASSERT_TRUE(platform::CreateFolders(inner));
  wchar_t previous[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, previous);
  ASSERT_TRUE(SetCurrentDirectoryW(Widen(inner).c_str()));
  std::string working = platform::WorkingFolder();
  // Goes back before the check, because the working folder belongs to the whole process and
  // Windows will not delete a directory that is a process's current one.
  SetCurrentDirectoryW(previous);
  EXPECT_EQ(working, inner);
}

// The root is the exception to the previous test: "C:" without the separator means the current
// directory of drive C, not its root.
TEST(System, DriveRootKeepsItsSeparator) {
  wchar_t previous[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, previous);
  ASSERT_TRUE(SetCurrentDirectoryW(L"C:\\"));
  std::string working = platform::WorkingFolder();
  SetCurrentDirectoryW(previous);
  EXPECT_EQ(working, "C:\\");
}

TEST(System, ProgramFilesAreTheFixedFoldersUnlessMovedForTests) {
  EXPECT_EQ(platform::ProgramFiles(), "C:\\Program Files");
  EXPECT_EQ(platform::ProgramFilesX86(), "C:\\Program Files (x86)");
  platform::SetProgramFilesRootForTests("D:\\raiz");
  EXPECT_EQ(platform::ProgramFiles(), "D:\\raiz\\Program Files");
  EXPECT_EQ(platform::ProgramFilesX86(), "D:\\raiz\\Program Files (x86)");
  // The root is process-wide state, so it is put back: "C:" yields "C:\Program Files" again. The
  // checks above are EXPECTs, so a failed one still reaches this line.
  platform::SetProgramFilesRootForTests("C:");
}

// Changes the "Desktop" value of the current user's Shell Folders key and puts the
// previous state back afterwards.
class DesktopFolder : public ::testing::Test {
 protected:
  static constexpr wchar_t kKey[] =
      L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

  void SetUp() override {
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr,
                              &FKey, nullptr),
              ERROR_SUCCESS);
    wchar_t value[1024];
    // In bytes, not characters, both going in (2048) and coming back.
    DWORD bytes = sizeof value;
    DWORD type = 0;
    // The stored data may count its terminating null, so the text is cut at the first one through
    // c_str(). When the query fails, FSaved stays empty.
    if (RegQueryValueExW(FKey, L"Desktop", nullptr, &type, reinterpret_cast<BYTE*>(value),
                         &bytes) == ERROR_SUCCESS)
      FSaved = std::wstring(value, bytes / sizeof(wchar_t)).c_str();
  }

  void TearDown() override {
    if (FSaved)
      SetDesktop(*FSaved, REG_SZ);
    else
      RegDeleteValueW(FKey, L"Desktop");
    RegCloseKey(FKey);
  }

  void SetDesktop(const std::wstring& folder, DWORD type) {
    // The registry wants the size in bytes with the terminating null: "%USERPROFILE%\Desktop" has
    // 21 characters, so 44 bytes are written.
    ASSERT_EQ(
        RegSetValueExW(FKey, L"Desktop", 0, type, reinterpret_cast<const BYTE*>(folder.c_str()),
                       static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t))),
        ERROR_SUCCESS);
  }

  HKEY FKey = nullptr;
  // Empty means there was no value to put back, so TearDown deletes what the test wrote; that
  // differs from a saved empty string.
  std::optional<std::wstring> FSaved;
};

TEST_F(DesktopFolder, IsTheRegistryValueInUtf8) {
  SetDesktop(Widen("C:\\Users\\joão\\Área de Trabalho"), REG_SZ);
  EXPECT_EQ(platform::DesktopFolder(), "C:\\Users\\joão\\Área de Trabalho");
}

TEST_F(DesktopFolder, AnExpandableValueIsTakenAsWritten) {
  SetDesktop(L"%USERPROFILE%\\Desktop", REG_EXPAND_SZ);
  EXPECT_EQ(platform::DesktopFolder(), "%USERPROFILE%\\Desktop");
}

TEST_F(DesktopFolder, IsEmptyWhenTheValueIsMissing) {
  RegDeleteValueW(FKey, L"Desktop");
  EXPECT_EQ(platform::DesktopFolder(), "");
}

TEST(ParentConsole, OutputTheCallerRedirectedStaysWhereItIs) {
  // ctest reads this program's output: it must still arrive there.
  const HANDLE before = GetStdHandle(STD_OUTPUT_HANDLE);
  platform::AttachToParentConsole();
  EXPECT_EQ(GetStdHandle(STD_OUTPUT_HANDLE), before);
  // GetFileType also answers FILE_TYPE_UNKNOWN on failure, so this catches a handle that kept its
  // value but was closed.
  EXPECT_NE(GetFileType(before), static_cast<DWORD>(FILE_TYPE_UNKNOWN));
  EXPECT_GT(std::printf("still on the pipe\n"), 0);
  std::fflush(stdout);
}
