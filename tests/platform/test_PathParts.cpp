// The parts of a local path as the system separates them; tests/windows runs the same source
// under Wine, where "\", "/" and a drive's ":" all end a folder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/PathParts.h"

namespace {

struct TCase {
  std::string path;
  std::string folder;
  std::string fileName;
};

TEST(PathParts, FolderAndFileName) {
  std::vector<TCase> cases = {
      {"/vek/exe/OrvantaERP.exe", "/vek/exe/", "OrvantaERP.exe"},
      {"/vek/exe/", "/vek/exe/", ""},
      {"/x", "/", "x"},
      {"sem_pasta.zip", "", "sem_pasta.zip"},
      {"", "", ""},
      {"a.b/c.d", "a.b/", "c.d"},
  };
#ifdef _WIN32
  cases.insert(cases.end(), {
                                {"C:\\VEK\\exe\\VEK.exe", "C:\\VEK\\exe\\", "VEK.exe"},
                                {"C:\\VEK/exe\\util/X.exe", "C:\\VEK/exe\\util/", "X.exe"},
                                {"C:x.fdb", "C:", "x.fdb"},
                                {"\\\\srv\\share\\b.fdb", "\\\\srv\\share\\", "b.fdb"},
                            });
#else
  cases.insert(cases.end(), {
                                {"/vek/exe/util\\X.exe", "/vek/exe/", "util\\X.exe"},
                                {"/vek/C:x.fdb", "/vek/", "C:x.fdb"},
                            });
#endif
  for (const TCase& c : cases) {
    EXPECT_EQ(platform::FolderOf(c.path), c.folder) << c.path;
    EXPECT_EQ(platform::FileNameOf(c.path), c.fileName) << c.path;
    EXPECT_EQ(platform::FolderOf(c.path) + platform::FileNameOf(c.path), c.path) << c.path;
  }
}

}  // namespace
