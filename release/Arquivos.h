#pragma once
// File helpers of the release checks. Paths are UTF-8 on every system.
#include <string>

namespace release {

// The whole file; raises ERelease naming the file and the system's reason.
std::string LerArquivo(const std::string& caminho);

}  // namespace release
