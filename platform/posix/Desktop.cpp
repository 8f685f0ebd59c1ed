// The desktop folder as the freedesktop user-dirs file names it.
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/Platform.h"

namespace platform {
namespace {

// An unset or empty HOME falls back to the account database; the result is empty when that names
// no folder either.
std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home && *home) return home;
  const passwd* entry = getpwuid(getuid());
  return entry && entry->pw_dir ? entry->pw_dir : std::string();
}

// XDG_CONFIG_HOME is enough without a home folder; the result is empty only when both are missing.
std::string UserDirsFile(const std::string& home) {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config && *config) return std::string(config) + "/user-dirs.dirs";
  return home.empty() ? std::string() : home + "/.config/user-dirs.dirs";
}

size_t SkipBlanks(const std::string& line, size_t position) {
  while (position < line.size() && (line[position] == ' ' || line[position] == '\t')) ++position;
  return position;
}

// One line such as XDG_DESKTOP_DIR="$HOME/Desktop"; only "$HOME..." and absolute values
// count, as the freedesktop tools read them.
bool ParseDesktopLine(const std::string& line, const std::string& home, std::string& folder) {
  static const std::string key = "XDG_DESKTOP_DIR";
  size_t position = SkipBlanks(line, 0);
  // SkipBlanks never passes the end of the line, so compare gets a valid position even on a blank
  // line and does not throw.
  if (line.compare(position, key.size(), key) != 0) return false;
  position = SkipBlanks(line, position + key.size());
  // Also turns away longer names that begin with the key, such as XDG_DESKTOP_DIR2.
  if (position >= line.size() || line[position] != '=') return false;
  position = SkipBlanks(line, position + 1);
  if (position >= line.size() || line[position] != '"') return false;
  ++position;
  std::string value;
  if (line.compare(position, 5, "$HOME") == 0) {
    if (home.empty()) return false;
    value = home;
    position += 5;
  } else if (position >= line.size() || line[position] != '/') {
    return false;
  }
  for (; position < line.size() && line[position] != '"'; ++position) {
    // A backslash makes the next character literal, so \" adds a quote to the value instead of
    // ending it.
    if (line[position] == '\\' && position + 1 < line.size()) ++position;
    value += line[position];
  }
  while (value.size() > 1 && value.back() == '/') value.pop_back();
  // Set only on success. With home /home/user, "$HOME/Desktop/" arrives here as
  // /home/user/Desktop, while "/" stays "/".
  folder = value;
  return true;
}

}  // namespace

namespace {
// Holds the one string that the getter and the setter share, built on first use and empty until
// set.
std::string& PublicDesktopSetByTests() {
  static std::string folder;
  return folder;
}
}  // namespace

// No desktop is shared by every user here.
std::string PublicDesktopFolder() { return PublicDesktopSetByTests(); }

void SetPublicDesktopForTests(const std::string& folder) { PublicDesktopSetByTests() = folder; }

std::string DesktopFolder() {
  std::string home = HomeFolder();
  std::string folder;
  std::string file = UserDirsFile(home);
  if (!file.empty()) {
    std::ifstream input(file);
    std::string line, found;
    while (std::getline(input, line)) {
      if (ParseDesktopLine(line, home, found)) folder = found;  // the last one wins
    }
  }
  // Also reached when the file cannot be opened, since the loop then reads no line.
  if (folder.empty() && !home.empty()) folder = home + "/Desktop";
  return folder;
}

}  // namespace platform
