#pragma once
// File helpers of the release checks. Paths are UTF-8 on every system.
#include <filesystem>
#include <string>

namespace release {

std::filesystem::path CaminhoDeUtf8(const std::string& caminho);
std::string Utf8DeCaminho(const std::filesystem::path& caminho);
// The whole file; raises ERelease naming the file and the system's reason.
std::string LerArquivo(const std::string& caminho);
// Writes beside the target and renames over it, so a reader sees the old bytes or the new
// ones, never a part. Raises ERelease naming the file and the system's reason.
void GravarArquivoAtomico(const std::string& caminho, const std::string& bytes);

}  // namespace release
