#pragma once
// The parts of a local path, as the system separates them: "\", "/" and a drive's ":" on
// Windows, "/" elsewhere. Names relative to a folder that come from the store or an archive
// are split by base::FolderOfName instead.
#include <string>

namespace platform {

// The folder part of a path with its trailing separator; empty when the path has none.
std::string FolderOf(const std::string& path);
// What follows the folder part: the file's own name.
std::string FileNameOf(const std::string& path);

}  // namespace platform
