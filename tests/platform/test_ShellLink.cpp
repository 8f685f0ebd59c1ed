#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "TempFolder.h"
#include "platform/Platform.h"
#include "tests/platform/LnkInfo.h"

using namespace platform;

TEST(SaveShellLink, LnkinfoReadsBackWhatWasWritten) {
  TempFolder tmp;
  std::string exe = tmp.Path("VEK/EXE/Área/OrvantaERP.exe");
  WriteFile(exe, "MZ123");
  std::filesystem::create_directories(tmp.Path("Desktop"));
  std::string lnk = tmp.Path("Desktop/ORVANTA ERP.lnk");
  WriteFile(lnk, std::string(5000, 'x'));  // replaced, not appended to

  SaveShellLink({"ORVANTA ERP", exe, "-banco \"C:\\VEK\\DADOS\"", tmp.Path("VEK/EXE/Área/")}, lnk);

  auto fields = ReadWithLnkinfo(lnk);
  EXPECT_EQ(fields["Description"], "ORVANTA ERP") << fields["(output)"];
  EXPECT_EQ(fields["Local path"], exe);
  EXPECT_EQ(fields["Relative path"], "../VEK/EXE/Área/OrvantaERP.exe");
  EXPECT_EQ(fields["Working directory"], tmp.Path("VEK/EXE/Área/"));
  EXPECT_EQ(fields["Command line arguments"], "-banco \"C:\\VEK\\DADOS\"");
  EXPECT_EQ(fields["File size"], "5 bytes");
  EXPECT_LT(std::filesystem::file_size(lnk), 5000u);
}

TEST(SaveShellLink, EmptyFieldsAreLeftOut) {
  TempFolder tmp;
  std::string lnk = tmp.Path("ORVANTA ERP.lnk");
  SaveShellLink({"ORVANTA ERP", tmp.Path("missing/OrvantaERP.exe"), "", ""}, lnk);
  auto fields = ReadWithLnkinfo(lnk);
  EXPECT_EQ(fields["Description"], "ORVANTA ERP") << fields["(output)"];
  EXPECT_EQ(fields["Local path"], tmp.Path("missing/OrvantaERP.exe"));
  EXPECT_EQ(fields.count("Command line arguments"), 0u);
  EXPECT_EQ(fields.count("Working directory"), 0u);
}

// A shortcut that is not there must never pass for one saved: the move to the new program
// keeps VEK.exe then.
TEST(SaveShellLink, AFolderThatCannotBeWrittenIsReportedWithTheReason) {
  TempFolder tmp;
  try {
    SaveShellLink({"ORVANTA ERP", "/x", "", ""}, tmp.Path("none/ORVANTA ERP.lnk"));
    ADD_FAILURE() << "saved";
  } catch (const std::runtime_error& erro) {
    EXPECT_EQ(std::string(erro.what()), std::generic_category().message(ENOENT));
  }
  EXPECT_FALSE(NameExists(tmp.Path("none")));
}
