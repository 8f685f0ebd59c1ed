// The contract of Platform.h's file steps, built for POSIX here and for Windows under Wine
// (tests/windows): the same cases hold on both halves.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "TempFolder.h"
#include "platform/Platform.h"

using namespace platform;

namespace {
// Makes a single level, so the parent has to exist already.
void CreateFolder(const std::string& path) {
  std::filesystem::create_directory(CaminhoDeTeste(path));
}
}  // namespace

TEST(RenameNoReplace, MovesAFileToAFreeName) {
  TempFolder tmp;
  WriteFile(tmp.Path("a.exe"), "old");
  EXPECT_TRUE(RenameNoReplace(tmp.Path("a.exe"), tmp.Path("20241016_a.exe")));
  EXPECT_FALSE(NameExists(tmp.Path("a.exe")));
  EXPECT_EQ(ReadFile(tmp.Path("20241016_a.exe")), "old");
}

TEST(RenameNoReplace, NeverOverwritesAnExistingName) {
  TempFolder tmp;
  WriteFile(tmp.Path("a.exe"), "new");
  WriteFile(tmp.Path("b.exe"), "kept");
  EXPECT_FALSE(RenameNoReplace(tmp.Path("a.exe"), tmp.Path("b.exe")));
  // A refused rename has to leave both files as they were, not only the target.
  EXPECT_EQ(ReadFile(tmp.Path("a.exe")), "new");
  EXPECT_EQ(ReadFile(tmp.Path("b.exe")), "kept");
  // A folder occupies a name as much as a file does, so it blocks the move too.
  CreateFolder(tmp.Path("folder"));
  EXPECT_FALSE(RenameNoReplace(tmp.Path("a.exe"), tmp.Path("folder")));
}

// A folder may bear a program's name; it moves whole, contents included, and a failed move creates
// nothing at the target.
TEST(RenameNoReplace, MovesAFolderAndFailsForAMissingSource) {
  TempFolder tmp;
  WriteFile(tmp.Path("VEK.exe/inside"), "x");
  EXPECT_TRUE(RenameNoReplace(tmp.Path("VEK.exe"), tmp.Path("old")));
  EXPECT_EQ(ReadFile(tmp.Path("old/inside")), "x");
  EXPECT_FALSE(RenameNoReplace(tmp.Path("missing"), tmp.Path("other")));
  EXPECT_FALSE(NameExists(tmp.Path("other")));
}

TEST(ReplaceKeepingBackup, TheNewFileTakesTheNameAndTheOldOneTheBackup) {
  struct Case {
    const char* what;
    bool hadTarget;
    bool backupTaken;
    // The expected outcome; when false, the checks below require that nothing has moved.
    bool replaced;
  };
  // Having no installed file is a success without a backup, while a taken backup name stops the
  // whole step even though the new file is ready.
  const Case cases[] = {{"installed file", true, false, true},
                        {"file not installed yet", false, false, true},
                        {"backup name taken", true, true, false}};
  for (const Case& c : cases) {
    TempFolder tmp;
    WriteFile(tmp.Path(".atualizando/a.exe"), "new");
    if (c.hadTarget) WriteFile(tmp.Path("a.exe"), "old");
    // Writing a file below the backup name turns that name into a non-empty folder, which a rename
    // cannot silently replace.
    if (c.backupTaken) WriteFile(tmp.Path("20241016_a.exe/inside"), "x");
    EXPECT_EQ(static_cast<bool>(ReplaceKeepingBackup(
                  tmp.Path(".atualizando/a.exe"), tmp.Path("a.exe"), tmp.Path("20241016_a.exe"))),
              c.replaced)
        << c.what;
    if (c.replaced) {
      EXPECT_EQ(ReadFile(tmp.Path("a.exe")), "new") << c.what;
      EXPECT_FALSE(NameExists(tmp.Path(".atualizando/a.exe"))) << c.what;
      // A backup appears exactly when there was an old file to keep; a first install must not
      // leave an empty one.
      EXPECT_EQ(NameExists(tmp.Path("20241016_a.exe")), c.hadTarget) << c.what;
      if (c.hadTarget) {
        EXPECT_EQ(ReadFile(tmp.Path("20241016_a.exe")), "old") << c.what;
      }
    } else {
      // After a refusal the old program is still in place and the new one still staged, so neither
      // copy is lost.
      EXPECT_EQ(ReadFile(tmp.Path("a.exe")), "old") << c.what;
      EXPECT_EQ(ReadFile(tmp.Path(".atualizando/a.exe")), "new") << c.what;
    }
  }
}

TEST(ReplaceKeepingBackup, AMissingReplacementChangesNothing) {
  TempFolder tmp;
  WriteFile(tmp.Path("a.exe"), "old");
  // Moving a.exe to its backup before finding the replacement missing would leave no program under
  // its name; this case catches that.
  EXPECT_FALSE(ReplaceKeepingBackup(tmp.Path("missing"), tmp.Path("a.exe"), tmp.Path("b.exe")));
  EXPECT_EQ(ReadFile(tmp.Path("a.exe")), "old");
  EXPECT_FALSE(NameExists(tmp.Path("b.exe")));
}

TEST(CopyNoReplace, CopiesContentAndFailsWhenTheTargetExists) {
  TempFolder tmp;
  // Long enough that a copy ending after one small block would fail the comparison.
  std::string big(200000, 'z');
  WriteFile(tmp.Path("a.exe"), big);
  // The copy does not create the target's parent; callers make the folder first.
  EXPECT_FALSE(CopyNoReplace(tmp.Path("a.exe"), tmp.Path("util/a.exe")));  // no folder
  CreateFolder(tmp.Path("util"));
  EXPECT_TRUE(CopyNoReplace(tmp.Path("a.exe"), tmp.Path("util/a.exe")));
  EXPECT_EQ(ReadFile(tmp.Path("util/a.exe")), big);
  // The source now differs from the first copy, so an overwrite would show in the target's
  // content.
  WriteFile(tmp.Path("a.exe"), "changed");
  EXPECT_FALSE(CopyNoReplace(tmp.Path("a.exe"), tmp.Path("util/a.exe")));
  EXPECT_EQ(ReadFile(tmp.Path("util/a.exe")), big);
  EXPECT_FALSE(CopyNoReplace(tmp.Path("missing"), tmp.Path("util/missing")));
  // A failed copy must not leave an empty target, which would make the next CopyNoReplace fail as
  // if the name were taken.
  EXPECT_FALSE(NameExists(tmp.Path("util/missing")));
}

TEST(DeleteFile, RemovesFilesButNeverFolders) {
  TempFolder tmp;
  WriteFile(tmp.Path("a.exe"), "x");
  CreateFolder(tmp.Path("VEK.exe"));
  EXPECT_TRUE(DeleteFile(tmp.Path("a.exe")));
  EXPECT_FALSE(NameExists(tmp.Path("a.exe")));
  EXPECT_FALSE(DeleteFile(tmp.Path("VEK.exe")));
  EXPECT_TRUE(NameExists(tmp.Path("VEK.exe")));
  // A file that is already gone counts as a failure here, unlike in RemoveFolderTree.
  EXPECT_FALSE(DeleteFile(tmp.Path("missing")));
}

TEST(Existence, FileExistsWantsAFileNameExistsTakesAnything) {
  TempFolder tmp;
  WriteFile(tmp.Path("a.exe"), "x");
  CreateFolder(tmp.Path("VEK.exe"));
  struct Case {
    const char* name;
    bool file, name_;
  } cases[] = {{"a.exe", true, true}, {"VEK.exe", false, true}, {"missing", false, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(FileExists(tmp.Path(c.name)), c.file) << c.name;
    EXPECT_EQ(NameExists(tmp.Path(c.name)), c.name_) << c.name;
  }
}

TEST(CreateFolders, CreatesEveryMissingParent) {
  TempFolder tmp;
  EXPECT_TRUE(CreateFolders(tmp.Path("VEK/exe/script")));
  EXPECT_TRUE(std::filesystem::is_directory(CaminhoDeTeste(tmp.Path("VEK/exe/script"))));
  EXPECT_TRUE(CreateFolders(tmp.Path("VEK/exe/")));  // exists already; trailing separator
  WriteFile(tmp.Path("file"), "x");
  // A plain file in the middle of the path cannot become a parent, so the step fails instead of
  // replacing it.
  EXPECT_FALSE(CreateFolders(tmp.Path("file/below")));
  EXPECT_FALSE(CreateFolders(""));
}

// A failed step carries the system's reason, which the operator reads after the message.
TEST(FileResult, AFailedStepSaysWhy) {
  TempFolder tmp;
  WriteFile(tmp.Path("a.exe"), "x");
  WriteFile(tmp.Path("b.exe"), "y");
  // The order matters, as the checks at the end pick entries 0 and 1 by index. Every call here
  // fails, so a.exe stays in place and c.exe stays free for the successful rename that follows.
  const FileResult failures[] = {
      RenameNoReplace(tmp.Path("missing"), tmp.Path("other")),
      RenameNoReplace(tmp.Path("a.exe"), tmp.Path("b.exe")),
      CopyNoReplace(tmp.Path("a.exe"), tmp.Path("b.exe")),
      CopyNoReplace(tmp.Path("missing"), tmp.Path("c.exe")),
      DeleteFile(tmp.Path("missing")),
      ReplaceKeepingBackup(tmp.Path("missing"), tmp.Path("a.exe"), tmp.Path("d.exe")),
      CreateFolders(tmp.Path("a.exe/below")),
  };
  for (const FileResult& failure : failures) {
    EXPECT_FALSE(failure);
    EXPECT_TRUE(failure.error);
    EXPECT_FALSE(failure.Reason().empty());
  }
  const FileResult done = RenameNoReplace(tmp.Path("a.exe"), tmp.Path("c.exe"));
  EXPECT_TRUE(done);
  EXPECT_FALSE(done.error);
#ifndef _WIN32
  // The wording comes from the POSIX system, so this text is checked only there; the second check
  // compares the error code, not its message.
  EXPECT_EQ(failures[0].Reason(), "No such file or directory");
  EXPECT_EQ(failures[1].error, std::errc::file_exists);
#endif
}

// Past 260 characters as well: the staging folder of a deep system folder goes, and its
// listing names its own entries, not the working folder's.
TEST(RemoveFolderTree, RemovesEverythingBelowAndListsOnlyWhatIsThere) {
  TempFolder tmp;
  std::string deep = tmp.Path("");
  for (int i = 0; i < 6; ++i)
    deep += "pasta-do-sistema-com-um-nome-bem-comprido-0" + std::to_string(i) + kSeparator;
  // Each name has 44 characters and a separator, so six add 6 × 45 = 270 to the base path, and the
  // total passes 270 however short the base is.
  ASSERT_GT(deep.size(), 270u);
  for (const std::string& base : {tmp.Path(""), deep}) {
    const std::string staging = base + ".atualizando" + kSeparator;
    // ASSERT stops the test here, since the files below need these folders and the later checks
    // would mean nothing without them.
    ASSERT_TRUE(CreateFolders(staging + "sub" + kSeparator + "inner")) << staging;
    ASSERT_TRUE(AppendToFile(staging + "OrvantaERP.exe", "novo"));
    ASSERT_TRUE(AppendToFile(staging + "sub" + kSeparator + "inner" + kSeparator + "a.dll", "x"));
    std::vector<std::string> names = ListFolder(staging);
    // The listing's order is not part of the contract, so the names are sorted before comparing.
    std::sort(names.begin(), names.end());
    // Only direct entries are listed: "sub" appears, but "inner" and a.dll below it do not.
    EXPECT_EQ(names, (std::vector<std::string>{"OrvantaERP.exe", "sub"})) << staging;
    EXPECT_TRUE(RemoveFolderTree(staging)) << staging;
    EXPECT_FALSE(NameExists(staging + "OrvantaERP.exe"));
    EXPECT_FALSE(NameExists(staging));
    // Listing a folder that is gone gives an empty list, so callers cannot tell it from an empty
    // folder.
    EXPECT_TRUE(ListFolder(staging).empty());
    EXPECT_TRUE(RemoveFolderTree(staging)) << "a folder already gone is no failure";
  }
}

#ifndef _WIN32
// Windows names ignore case already; there ResolveCase changes nothing.
TEST(ResolveCase, FindsExistingNamesRegardlessOfLetterCase) {
  TempFolder tmp;
  WriteFile(tmp.Path("VEK/exe/VEK.ini"), "x");
  WriteFile(tmp.Path("VEK/exe/Área de Trabalho/a"), "x");
  // Two names differing only in case need a case-sensitive file system. "BOTH" sorts before "Both"
  // because O (0x4F) comes before o (0x6F), which settles the lookup of "both".
  CreateFolder(tmp.Path("Both"));
  CreateFolder(tmp.Path("BOTH"));
  struct Case {
    std::string given, expected;
  } cases[] = {
      {"VEK/EXE/VEK.INI", "VEK/exe/VEK.ini"},
      {"vek/Exe/OrvantaERP.ini", "VEK/exe/OrvantaERP.ini"},  // missing leaf kept as written
      {"VEK/EXE/", "VEK/exe/"},
      {"VEK/EXE/ÁREA DE TRABALHO/A", "VEK/exe/Área de Trabalho/a"},
      {"VEK/NONE/VEK.INI", "VEK/NONE/VEK.INI"},
      {"BOTH", "BOTH"},  // an exact match wins
      {"both", "BOTH"},  // several matches: the first in byte order
  };
  for (const Case& c : cases) {
    // Each part of the path is matched in turn, accented letters included. From the first part
    // without a match the rest stays as given: NONE/VEK.INI is not corrected to VEK.ini.
    EXPECT_EQ(ResolveCase(tmp.Path(c.given)), tmp.Path(c.expected)) << c.given;
  }
}
#endif
