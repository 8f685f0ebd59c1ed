/*
 * Checks which folder DesktopFolder picks, by pointing HOME and XDG_CONFIG_HOME into a temporary
 * folder and rewriting user-dirs.dirs before each call.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "TempFolder.h"
#include "platform/Platform.h"

using namespace platform;

TEST(DesktopFolder, ReadsTheUserDirsFileElseTakesHomeDesktop) {
  TempFolder tmp;
  ScopedEnv home("HOME", tmp.Path("home"));
  auto config = std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", tmp.Path("config"));
  // When the key is set twice the last line wins: $HOME/a then $HOME/b\"c gives b"c under home. A
  // relative value falls back to Desktop.
  struct Case {
    std::string file, expected;
  } cases[] = {
      {"", tmp.Path("home/Desktop")},
      {"XDG_DESKTOP_DIR=\"$HOME/Área de trabalho\"\n", tmp.Path("home/Área de trabalho")},
      {"# XDG_DESKTOP_DIR=\"$HOME/commented\"\n  XDG_DESKTOP_DIR = \"/srv/mesa/\"\n", "/srv/mesa"},
      {"XDG_DESKTOP_DIR=\"$HOME/a\"\nXDG_DESKTOP_DIR=\"$HOME/b\\\"c\"\n", tmp.Path("home/b\"c")},
      {"XDG_DESKTOP_DIR=\"relative\"\n", tmp.Path("home/Desktop")},
      {"XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n", tmp.Path("home/Desktop")},
  };
  for (const Case& c : cases) {
    if (c.file.empty()) {
      std::filesystem::remove(tmp.Path("config/user-dirs.dirs"));
    } else {
      WriteFile(tmp.Path("config/user-dirs.dirs"), c.file);
    }
    EXPECT_EQ(DesktopFolder(), c.expected) << c.file;
  }
  config.reset();
  unsetenv("XDG_CONFIG_HOME");
  WriteFile(tmp.Path("home/.config/user-dirs.dirs"), "XDG_DESKTOP_DIR=\"$HOME/Mesa\"\n");
  EXPECT_EQ(DesktopFolder(), tmp.Path("home/Mesa"));
}
