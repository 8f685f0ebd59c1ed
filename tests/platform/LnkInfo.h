/*
 * Runs the external lnkinfo program through a shell pipe, gathers everything it prints, then
 * splits that text into a map from trimmed field names to values.
 */
#pragma once
// Reads a shortcut back with lnkinfo (liblnk-utils): its "Name : value" lines.
#include <array>
#include <cstdio>
#include <map>
#include <string>

inline std::map<std::string, std::string> ReadWithLnkinfo(const std::string& lnkPath) {
  // Error text joins the same stream, so a failed run can still be read under "(output)".
  std::string command = "lnkinfo '" + lnkPath + "' 2>&1";
  std::string output;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    std::array<char, 4096> buffer;
    while (size_t got = fread(buffer.data(), 1, buffer.size(), pipe)) {
      output.append(buffer.data(), got);
    }
    pclose(pipe);
  }
  std::map<std::string, std::string> fields;
  size_t start = 0;
  while (start < output.size()) {
    size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    std::string line = output.substr(start, end - start);
    start = end + 1;
    size_t colon = line.find(": ");
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon);
    name.erase(0, name.find_first_not_of("\t "));
    name.erase(name.find_last_not_of("\t ") + 1);
    // Only the first ": " splits, so a value may hold another; a repeated name keeps its last
    // value.
    fields[name] = line.substr(colon + 2);
  }
  fields["(output)"] = output;
  return fields;
}
