// Shortcuts saved through the shell's link object, read back through it; the host reads
// the same file with lnkinfo afterwards (check_shortcut.sh).
#include <gtest/gtest.h>
#include <shlobj.h>
#include <windows.h>

#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "TestFolder.h"
#include "platform/Platform.h"
#include "platform/win32/Text.h"

using platform::win32::Narrow;
using platform::win32::Widen;

namespace {
const platform::ShellLink kErpShortcut = {"ORVANTA ERP", "C:\\VEK\\EXE\\OrvantaERP.exe",
                                          "--config \"C:\\VEK\\Exe\\Configuração.ini\"",
                                          "C:\\VEK\\EXE\\"};

// Reads a shortcut back through the same shell object.
platform::ShellLink Load(const std::string& path) {
  IShellLinkW* link = nullptr;
  IPersistFile* file = nullptr;
  platform::ShellLink read;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(&link))))
    return read;
  if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) &&
      SUCCEEDED(file->Load(Widen(path).c_str(), STGM_READ))) {
    wchar_t text[INFOTIPSIZE];
    if (SUCCEEDED(link->GetDescription(text, INFOTIPSIZE)))
      read.description = Narrow(text, wcslen(text));
    if (SUCCEEDED(link->GetPath(text, MAX_PATH, nullptr, SLGP_RAWPATH)))
      read.target = Narrow(text, wcslen(text));
    if (SUCCEEDED(link->GetArguments(text, INFOTIPSIZE)))
      read.arguments = Narrow(text, wcslen(text));
    if (SUCCEEDED(link->GetWorkingDirectory(text, MAX_PATH)))
      read.workingDirectory = Narrow(text, wcslen(text));
  }
  if (file) file->Release();
  link->Release();
  return read;
}

void ExpectSameFields(const platform::ShellLink& read, const platform::ShellLink& written) {
  EXPECT_EQ(read.description, written.description);
  EXPECT_EQ(read.target, written.target);
  EXPECT_EQ(read.arguments, written.arguments);
  EXPECT_EQ(read.workingDirectory, written.workingDirectory);
}

// The freshly installed executable that the shortcut starts.
class ErpInstalled : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(platform::CreateFolders("C:\\VEK\\EXE"));
    WriteText(kErpShortcut.target, "MZ");
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  }
  void TearDown() override {
    CoUninitialize();
    platform::DeleteLeftover(kErpShortcut.target);
  }
  TTestFolder FFolder;
};
}  // namespace

TEST_F(ErpInstalled, TheSavedShortcutHoldsEveryField) {
  const std::string path = FFolder.Path() + "ORVANTA ERP.lnk";
  platform::SaveShellLink(kErpShortcut, path);
  ExpectSameFields(Load(path), kErpShortcut);
}

TEST_F(ErpInstalled, AnExistingFileOfThatNameIsReplaced) {
  const std::string path = FFolder.Path() + "ORVANTA ERP.lnk";
  WriteText(path, "not a shortcut");
  platform::SaveShellLink(kErpShortcut, path);
  EXPECT_EQ(ReadText(path).substr(0, 4), std::string("L\0\0\0", 4));
  ExpectSameFields(Load(path), kErpShortcut);
}

TEST_F(ErpInstalled, WorksWhateverComModelTheCallingThreadChoseBefore) {
  for (DWORD model : {DWORD(-1), DWORD(COINIT_APARTMENTTHREADED), DWORD(COINIT_MULTITHREADED)}) {
    SCOPED_TRACE(model);
    const std::string path = FFolder.Path() + "modelo " + std::to_string(model) + ".lnk";
    platform::ShellLink read;
    std::thread([&] {
      bool initialised = model != DWORD(-1) && SUCCEEDED(CoInitializeEx(nullptr, model));
      platform::SaveShellLink(kErpShortcut, path);
      // The caller's COM is still there after the save.
      if (initialised) read = Load(path);
      if (initialised) CoUninitialize();
    }).join();
    if (model == DWORD(-1)) read = Load(path);
    ExpectSameFields(read, kErpShortcut);
  }
}

// Leaves the shortcut where the host-side lnkinfo checks find it.
TEST_F(ErpInstalled, ShortcutForTheHostCheck) {
  const char* folder = std::getenv("SHORTCUT_DIR");
  if (!folder) GTEST_SKIP() << "SHORTCUT_DIR not set";
  platform::SaveShellLink(kErpShortcut, std::string(folder) + "\\com.lnk");
  ExpectSameFields(Load(std::string(folder) + "\\com.lnk"), kErpShortcut);
}

// A shortcut that cannot be saved (a desktop the user may not write) is an error with the
// system's reason, never a shortcut that silently is not there.
TEST(ShellLinkSave, AFailedSaveIsReported) {
  TTestFolder folder;
  try {
    platform::SaveShellLink(kErpShortcut, folder.Path() + "nao existe\\ORVANTA ERP.lnk");
    ADD_FAILURE() << "saved";
  } catch (const std::runtime_error& error) {
    EXPECT_STRNE(error.what(), "");
  }
}

TEST(ShellLinkSave, ThePublicDesktopIsKnown) {
  const std::string folder = platform::PublicDesktopFolder();
  EXPECT_FALSE(folder.empty());
  EXPECT_NE(folder, platform::DesktopFolder());
}
