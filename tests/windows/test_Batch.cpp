// Batch files as cmd.exe reads them: a path with Portuguese letters names the same file.
// The tests run with the Brazilian OEM code page (850), as a customer's machine has.
#include <gtest/gtest.h>
#include <windows.h>

#include <stdexcept>

#include "TestFolder.h"
#include "platform/Platform.h"

class Batch : public ::testing::Test {
 protected:
  std::string At(const std::string& name) const { return FFolder.Path() + name; }
  TTestFolder FFolder;
};

TEST_F(Batch, APathWithAccentsNamesTheSameFileInCmd) {
  ASSERT_EQ(GetOEMCP(), 850u) << "the test environment sets the Brazilian locale";
  ASSERT_TRUE(platform::CreateFolders(At("instalação ç")));
  const std::string target = At("instalação ç\\registro ã.txt");
  const std::string batch = At("instalacao.bat");
  WriteText(batch, platform::EncodeForCommandInterpreter("echo feito> \"" + target + "\"\r\n"));
  EXPECT_EQ(platform::OpenAndWait(batch, {.minimized = true}, {}).status, 0);
  EXPECT_EQ(ReadText(target), "feito\r\n");
}

TEST_F(Batch, TextWithoutAccentsIsUnchanged) {
  const std::string line = "\"C:\\VEK\\firebird-3.0.64.exe\"  /SP- /VERYSILENT\r\n";
  EXPECT_EQ(platform::EncodeForCommandInterpreter(line), line);
}

TEST_F(Batch, ACharacterTheCodePageLacksIsRefusedRatherThanMisnamed) {
  EXPECT_THROW(platform::EncodeForCommandInterpreter("\"C:\\VEK\\日本\\a.exe\"\r\n"),
               std::runtime_error);
}
