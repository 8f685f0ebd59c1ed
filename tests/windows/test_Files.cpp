// File steps: nothing is overwritten by a rename or a copy, and the existence tests.
#include <gtest/gtest.h>
#include <windows.h>
#include <wininet.h>

#include "TestFolder.h"
#include "platform/Platform.h"
#include "platform/win32/Text.h"

// Runs the platform layer's rename, replace, copy, delete, existence and folder calls on real
// files, then checks its path helpers and the removal of an address from the WinINet cache. The
// fixture tests write short marker texts into a test folder, make the call and look at what is
// left under each name, so a swapped or overwritten file shows as the wrong text. The tests after
// the fixture use no such folder: the cache test makes and removes its own two entries, and the
// path tests compare strings.
class Files : public ::testing::Test {
 protected:
  // The name is appended with no separator, so the folder's path has to end in a backslash itself.
  std::string At(const std::string& name) const { return FFolder.Path() + name; }
  TTestFolder FFolder;
};

TEST_F(Files, RenameOntoAnExistingNameIsRefusedAndBothFilesStay) {
  WriteText(At("OrvantaERP.exe"), "novo");
  WriteText(At("20241016_OrvantaERP.exe"), "backup");
  EXPECT_FALSE(platform::RenameNoReplace(At("OrvantaERP.exe"), At("20241016_OrvantaERP.exe")));
  EXPECT_EQ(ReadText(At("OrvantaERP.exe")), "novo");
  EXPECT_EQ(ReadText(At("20241016_OrvantaERP.exe")), "backup");
}

TEST_F(Files, ReplaceKeepingBackupPutsTheNewFileInPlaceAndKeepsTheOldOne) {
  WriteText(At("OrvantaERP.exe"), "antigo");
  WriteText(At("novo.exe"), "novo");
  // The arguments are the new file, the name it takes and the name the old file gets. Afterwards
  // "novo" must be under the second, "antigo" under the third, and the first name must be gone.
  EXPECT_TRUE(platform::ReplaceKeepingBackup(At("novo.exe"), At("OrvantaERP.exe"),
                                             At("20241016_OrvantaERP.exe")));
  EXPECT_EQ(ReadText(At("OrvantaERP.exe")), "novo");
  EXPECT_EQ(ReadText(At("20241016_OrvantaERP.exe")), "antigo");
  EXPECT_FALSE(platform::NameExists(At("novo.exe")));
}

TEST_F(Files, ReplaceKeepingBackupOntoATakenBackupNameChangesNothing) {
  WriteText(At("OrvantaERP.exe"), "antigo");
  WriteText(At("novo.exe"), "novo");
  WriteText(At("20241016_OrvantaERP.exe"), "backup");
  // With the backup name taken, the old file has nowhere to go. All three texts are checked
  // because a half-done exchange could leave the program's name empty or holding the new file.
  EXPECT_FALSE(platform::ReplaceKeepingBackup(At("novo.exe"), At("OrvantaERP.exe"),
                                              At("20241016_OrvantaERP.exe")));
  EXPECT_EQ(ReadText(At("OrvantaERP.exe")), "antigo");
  EXPECT_EQ(ReadText(At("novo.exe")), "novo");
  EXPECT_EQ(ReadText(At("20241016_OrvantaERP.exe")), "backup");
}

TEST_F(Files, RenameToAFreeNameMovesTheFile) {
  WriteText(At("VEK.exe"), "antigo");
  EXPECT_TRUE(platform::RenameNoReplace(At("VEK.exe"), At("20241016_VEK.exe")));
  EXPECT_FALSE(platform::NameExists(At("VEK.exe")));
  EXPECT_EQ(ReadText(At("20241016_VEK.exe")), "antigo");
}

TEST_F(Files, RenameMovesAFolderToo) {
  ASSERT_TRUE(platform::CreateFolders(At("VEK.exe")));
  EXPECT_TRUE(platform::RenameNoReplace(At("VEK.exe"), At("20241016_VEK.exe")));
  EXPECT_TRUE(platform::NameExists(At("20241016_VEK.exe")));
}

TEST_F(Files, CopyOntoAnExistingFileIsRefused) {
  WriteText(At("OrvantaERP.exe"), "novo");
  ASSERT_TRUE(platform::CreateFolders(At("util")));
  WriteText(At("util\\OrvantaERP.exe"), "velho");
  EXPECT_FALSE(platform::CopyNoReplace(At("OrvantaERP.exe"), At("util\\OrvantaERP.exe")));
  EXPECT_EQ(ReadText(At("util\\OrvantaERP.exe")), "velho");
}

TEST_F(Files, CopyToAFreeNameKeepsTheSource) {
  WriteText(At("OrvantaERP.exe"), "novo");
  EXPECT_TRUE(platform::CopyNoReplace(At("OrvantaERP.exe"), At("cópia.exe")));
  EXPECT_EQ(ReadText(At("cópia.exe")), "novo");
  EXPECT_EQ(ReadText(At("OrvantaERP.exe")), "novo");
}

TEST_F(Files, DeleteRemovesAFileAndTellsWhenThereWasNone) {
  WriteText(At("20241016_OrvantaERP.exe"), "backup");
  EXPECT_TRUE(platform::DeleteFile(At("20241016_OrvantaERP.exe")));
  EXPECT_FALSE(platform::FileExists(At("20241016_OrvantaERP.exe")));
  // Deleting the same name twice separates the two results: true for a file removed, false when
  // there was nothing to remove.
  EXPECT_FALSE(platform::DeleteFile(At("20241016_OrvantaERP.exe")));
}

TEST_F(Files, ExistenceTestsTellFilesFromFolders) {
  WriteText(At("VEK.ini"), "[x]");
  ASSERT_TRUE(platform::CreateFolders(At("VEK.exe")));
  // VEK.exe is created as a folder, so it counts as a name but not as a file. The entry vek.INI
  // must find VEK.ini, since Windows compares names without regard to case.
  struct Case {
    const char* name;
    bool file;
    bool anyName;
  } cases[] = {{"VEK.ini", true, true},
               {"VEK.exe", false, true},
               {"nada.exe", false, false},
               {"vek.INI", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform::FileExists(At(c.name)), c.file);
    EXPECT_EQ(platform::NameExists(At(c.name)), c.anyName);
  }
}

TEST_F(Files, NameExistsIgnoresTheDotEntries) {
  ASSERT_TRUE(platform::CreateFolders(At("vazia")));
  // An empty folder still lists "." and "..", and the pattern matches both, so a search that
  // merely succeeds would wrongly report a name here.
  EXPECT_FALSE(platform::NameExists(At("vazia\\*.*")));
  WriteText(At("vazia\\um.txt"), "1");
  EXPECT_TRUE(platform::NameExists(At("vazia\\*.*")));
}

TEST_F(Files, CreateFoldersMakesEveryMissingParent) {
  // Three levels are missing at once, the last has letters outside ASCII, and the trailing
  // backslash must not count as one more, nameless folder.
  const std::string deep = At("exe\\script\\pasta ção\\");
  EXPECT_TRUE(platform::CreateFolders(deep));
  EXPECT_TRUE(platform::NameExists(At("exe\\script\\pasta ção")));
  EXPECT_FALSE(platform::FileExists(At("exe\\script\\pasta ção")));
  EXPECT_TRUE(platform::CreateFolders(deep)) << "an existing folder is no failure";
  EXPECT_TRUE(platform::CreateFolders(At("a/b/c"))) << "forward slashes work as well";
  EXPECT_TRUE(platform::NameExists(At("a\\b\\c")));
}

TEST_F(Files, CreateFoldersFailsWhereAFileTakesTheName) {
  WriteText(At("arquivo"), "x");
  EXPECT_FALSE(platform::CreateFolders(At("arquivo\\dentro")));
}

TEST(ResolveCase, WindowsNamesIgnoreCaseSoThePathStaysAsWritten) {
  EXPECT_EQ(platform::ResolveCase("C:\\VEK\\Exe\\OrvantaERP.ini"), "C:\\VEK\\Exe\\OrvantaERP.ini");
}

namespace {
// With no buffer and size 0 the query cannot succeed, so the error tells the cases apart: a buffer
// too small means the entry exists, another error means it does not. The error has to be read
// before any other system call replaces it.
bool IsCached(const std::wstring& url) {
  DWORD size = 0;
  GetUrlCacheEntryInfoW(url.c_str(), nullptr, &size);
  return GetLastError() == ERROR_INSUFFICIENT_BUFFER;
}
}  // namespace

TEST(DropUrlFromCache, RemovesTheEntryOfThatUrlOnly) {
  const std::wstring url = L"https://example.invalid/instalacao/dll.zip";
  const std::wstring other = L"https://example.invalid/instalacao/schemas.zip";
  for (const std::wstring& cached : {url, other}) {
    wchar_t file[MAX_PATH];
    // This call just hands out a local file name. The entry exists once that file has been written
    // and then committed under the same address, hence the order of the steps.
    ASSERT_TRUE(CreateUrlCacheEntryW(cached.c_str(), 0, L"zip", file, 0));
    WriteText(platform::win32::Narrow(file, wcslen(file)), "PK");
    FILETIME never{};
    ASSERT_TRUE(CommitUrlCacheEntryW(cached.c_str(), file, never, never, NORMAL_CACHE_ENTRY,
                                     nullptr, 0, nullptr, nullptr));
    ASSERT_TRUE(IsCached(cached));
  }
  // The two addresses differ in their last part alone, so a removal that matched by folder or host
  // would take the other entry too and fail the check below.
  platform::DropUrlFromCache(platform::win32::Narrow(url));
  EXPECT_FALSE(IsCached(url));
  EXPECT_TRUE(IsCached(other));
  platform::DropUrlFromCache(platform::win32::Narrow(other));
  platform::DropUrlFromCache(platform::win32::Narrow(other));  // no entry left: no failure
}

// Long paths work whether or not the system has them switched on: past the limit the
// absolute form takes the extended-length prefix, after the system's own clean-up.
TEST(WidenPath, TakesTheExtendedLengthPrefixOnlyPastTheLimit) {
  using platform::win32::ExtendedLengthPath;
  // Drive paths get the prefix and network paths swap their two leading backslashes for the UNC
  // form. Prefixed and device paths stay as they are, as do relative and empty ones, because the
  // prefix is valid on absolute paths only. Length plays no part here: even the short C:\VEK\exe
  // is prefixed.
  struct Case {
    std::wstring given, expected;
  } cases[] = {
      {L"C:\\VEK\\exe", L"\\\\?\\C:\\VEK\\exe"},
      {L"\\\\servidor\\erp\\VEK", L"\\\\?\\UNC\\servidor\\erp\\VEK"},
      {L"\\\\?\\C:\\VEK", L"\\\\?\\C:\\VEK"},
      {L"\\\\.\\pipe\\x", L"\\\\.\\pipe\\x"},
      {L"VEK\\exe", L"VEK\\exe"},
      {L"", L""},
  };
  for (const Case& c : cases) EXPECT_EQ(ExtendedLengthPath(c.given), c.expected);

  EXPECT_EQ(platform::win32::WidenPath("C:\\VEK\\exe\\OrvantaERP.exe"),
            L"C:\\VEK\\exe\\OrvantaERP.exe");
  // Starts at 6 characters and grows by 24 a round: 294 is still under 300, so a thirteenth round
  // brings it to 318, well past the 260 of MAX_PATH.
  std::string longName = "C:\\VEK";
  while (longName.size() < 300) longName += "\\pasta-com-nome-comprido";
  // Windows does not resolve dot parts behind the prefix, so they must be gone before it is added:
  // "\.\" collapses and "x\.." cancels out, leaving the file directly under the long folder.
  const std::wstring wide = platform::win32::WidenPath(longName + "\\.\\x\\..\\OrvantaERP.exe");
  EXPECT_EQ(wide, L"\\\\?\\" + platform::win32::Widen(longName) + L"\\OrvantaERP.exe");
  // Behind the prefix a forward slash is no longer taken as a separator, so it has to become a
  // backslash first.
  const std::wstring slashes = platform::win32::WidenPath(longName + "/OrvantaERP.exe");
  EXPECT_EQ(slashes, L"\\\\?\\" + platform::win32::Widen(longName) + L"\\OrvantaERP.exe");
}
