#pragma once
// Paths are UTF-8 strings everywhere in the program; std::filesystem takes them through
// these two, so a name with "ç" means the same file on Windows and elsewhere.
#include <filesystem>
#include <string>

namespace base {

std::filesystem::path PathFromUtf8(const std::string& utf8);
std::string Utf8FromPath(const std::filesystem::path& path);

// Why `name` (a file name relative to a folder, read from the store, an archive or a record
// on disk) does not name a file inside that folder on every system: empty when it does.
// Refused: empty names and segments, absolute paths, "..", drives, UNC paths and streams (any
// ":"), control characters, names Windows would shorten (a trailing dot or space) or take
// for a device (CON, NUL, COM1...). "\\" and "/" both separate folders.
std::string WhyNotInside(const std::string& name);

// The folder part of such a name, "\\" and "/" both separating, with its trailing separator;
// empty for a name without one.
std::string FolderOfName(const std::string& name);

}  // namespace base
