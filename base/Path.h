#pragma once
// Paths are UTF-8 strings everywhere in the program; std::filesystem takes them through
// these two, so a name with "ç" means the same file on Windows and elsewhere.
#include <filesystem>
#include <string>

namespace base {

std::filesystem::path PathFromUtf8(const std::string& utf8);
std::string Utf8FromPath(const std::filesystem::path& path);

}  // namespace base
