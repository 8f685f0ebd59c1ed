// Replacing a file that this very program keeps loaded, and sweeping what was moved aside.
#include <gtest/gtest.h>
#include <windows.h>

#include "TestFolder.h"
#include "platform/Platform.h"
#include "platform/win32/Text.h"

using platform::win32::Widen;

namespace {

// The files in `folder` (and below) whose names end as the moved-aside ones do.
int MovedAside(const std::string& folder) {
  int count = 0;
  WIN32_FIND_DATAW entry;
  // The pattern is joined directly to the folder, so the path passed in must end in a backslash,
  // as the recursive call below makes sure.
  HANDLE search = FindFirstFileW(Widen(folder + "*").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return 0;
  do {
    const std::wstring name = entry.cFileName;
    // Without this skip the recursion would enter the same folder again through "." and climb out
    // of it through "..".
    if (name == L"." || name == L"..") continue;
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      count += MovedAside(folder + platform::win32::Narrow(name) + "\\");
    } else if (name.find(L".atualizador-substituido") != std::wstring::npos) {
      ++count;
    }
  } while (FindNextFileW(search, &entry));
  FindClose(search);
  return count;
}

// Keeps a library loaded for as long as the object lives, which keeps its file in use. Copying is
// ruled out because two owners would each free the same module.
class LoadedLibrary {
 public:
  explicit LoadedLibrary(const std::string& path) : FModule(LoadLibraryW(Widen(path).c_str())) {}
  ~LoadedLibrary() { Release(); }
  LoadedLibrary(const LoadedLibrary&) = delete;
  LoadedLibrary& operator=(const LoadedLibrary&) = delete;
  explicit operator bool() const { return FModule != nullptr; }
  // Clearing the handle lets a test unload early: the destructor calls this again and then finds
  // nothing to free.
  void Release() {
    if (FModule) FreeLibrary(FModule);
    FModule = nullptr;
  }

 private:
  HMODULE FModule;
};

}  // namespace

class FilesInUse : public ::testing::Test {
 protected:
  std::string At(const std::string& name) const { return FFolder.Path() + name; }
  TTestFolder FFolder;
};

TEST_F(FilesInUse, AFreeTargetIsReplacedInPlace) {
  WriteText(At("midas.dll"), "antigo");
  WriteText(At("midas.dll.extraindo"), "novo");
  ASSERT_TRUE(platform::ReplaceFile(At("midas.dll.extraindo"), At("midas.dll")));
  EXPECT_EQ(ReadText(At("midas.dll")), "novo");
  EXPECT_FALSE(platform::NameExists(At("midas.dll.extraindo")));
  // A target that nobody holds must be replaced without leaving a moved-aside file behind.
  EXPECT_EQ(MovedAside(FFolder.Path()), 0);
}

TEST_F(FilesInUse, ALoadedLibraryIsMovedAsideAndTheNewFileTakesItsName) {
  ASSERT_TRUE(platform::CreateFolders(At("sistema ção")));
  const std::string target = At("sistema ção\\fbclient.dll");
  // A real library is copied in because a text file could not be loaded, and its accented folder
  // takes the later calls through a path outside ASCII.
  ASSERT_TRUE(CopyFileW(Widen(HELD_DLL).c_str(), Widen(target).c_str(), FALSE));
  LoadedLibrary loaded(target);
  ASSERT_TRUE(loaded);
  // Proves the premise: if the loaded file could be deleted, the replacement below would show
  // nothing about files in use. Windows still lets such a file be renamed, which is what makes
  // moving it aside possible.
  ASSERT_FALSE(DeleteFileW(Widen(target).c_str())) << "the system must refuse to delete it";

  WriteText(target + ".extraindo", "nova fbclient");
  platform::FileResult replaced = platform::ReplaceFile(target + ".extraindo", target);
  ASSERT_TRUE(replaced) << replaced.Reason();
  EXPECT_EQ(ReadText(target), "nova fbclient");
  EXPECT_EQ(MovedAside(FFolder.Path()), 1);

  // Sweeps twice: the first run finds the old library still loaded and the count stays 1, the
  // second comes after the unload and brings it to 0. The new file under the target name must
  // survive both.
  platform::SweepReplacedFiles(FFolder.Path());
  EXPECT_EQ(MovedAside(FFolder.Path()), 1) << "still loaded: the sweep must leave it";
  loaded.Release();
  platform::SweepReplacedFiles(FFolder.Path());
  EXPECT_EQ(MovedAside(FFolder.Path()), 0);
  EXPECT_EQ(ReadText(target), "nova fbclient");
}

TEST_F(FilesInUse, AMissingSourceLeavesTheTargetAndGivesTheSystemsReason) {
  WriteText(At("midas.dll"), "antigo");
  platform::FileResult replaced = platform::ReplaceFile(At("não existe"), At("midas.dll"));
  ASSERT_FALSE(replaced);
  // The error must be that of the missing source, not one left by a later step such as a clean-up.
  EXPECT_EQ(replaced.error.value(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(replaced.Reason().empty());
  EXPECT_EQ(ReadText(At("midas.dll")), "antigo");
}

TEST_F(FilesInUse, TheSweepLeavesOtherFilesAlone) {
  ASSERT_TRUE(platform::CreateFolders(At("script")));
  WriteText(At("script\\schema_001.sql"), "x");
  WriteText(At("fbclient.dll"), "x");
  // The one name with the moved-aside ending lies in a subfolder, so the sweep has to go below the
  // folder it is given, while the neighbouring .sql file stays.
  WriteText(At("script\\a.dll.1-2-3.atualizador-substituido"), "velho");
  platform::SweepReplacedFiles(FFolder.Path());
  EXPECT_TRUE(platform::FileExists(At("script\\schema_001.sql")));
  EXPECT_TRUE(platform::FileExists(At("fbclient.dll")));
  EXPECT_EQ(MovedAside(FFolder.Path()), 0);
}
