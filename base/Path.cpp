/*
 * Converts paths to and from UTF-8 and checks that a relative name stays inside its folder on
 * every system. The check first looks at the whole name, then splits it at both kinds of slash and
 * tests each segment. It works on the text alone and never consults the disk.
 */
#include "base/Path.h"

namespace base {

std::filesystem::path PathFromUtf8(const std::string& utf8) {
  // The char8_t string marks the bytes as UTF-8; on Windows a plain string would be read in the
  // system's code page.
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string Utf8FromPath(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

namespace {

std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// CON, PRN, AUX, NUL, COM1-9 and LPT1-9 name devices on Windows, with any extension.
bool IsDeviceName(const std::string& segment) {
  // Only the text before the first dot counts: "nul.tar.gz" is compared as "NUL".
  const std::string stem = Upper(segment.substr(0, segment.find('.')));
  if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL") return true;
  return stem.size() == 4 && (stem.rfind("COM", 0) == 0 || stem.rfind("LPT", 0) == 0) &&
         stem[3] >= '1' && stem[3] <= '9';
}

std::string WhyNotSegment(const std::string& segment) {
  if (segment.empty()) return "tem uma pasta sem nome";
  if (segment == "..") return "sobe de pasta com \"..\"";
  if (segment.back() == '.' || segment.back() == ' ') {
    return "termina em ponto ou espaço, que o Windows removeria";
  }
  if (IsDeviceName(segment)) return "é o nome de um dispositivo do Windows";
  return {};
}

}  // namespace

std::string WhyNotInside(const std::string& name) {
  if (name.empty()) return "está vazio";
  if (name[0] == '/' || name[0] == '\\') return "é um caminho absoluto";
  if (name.find(':') != std::string::npos) return "tem \":\" (unidade ou fluxo alternativo)";
  for (const char c : name) {
    // The cast matters where char is signed: the bytes of "ç" would be negative and pass for
    // control characters.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return "tem um caractere de controle";
  }
  size_t start = 0;
  for (;;) {
    const size_t end = name.find_first_of("/\\", start);
    const std::string segment = name.substr(start, end == std::string::npos ? end : end - start);
    // A "." segment is skipped except at the end: "a/./b" passes, while "a/." is refused for its
    // trailing dot and "a/" for its empty last segment.
    if (segment != "." || end == std::string::npos) {
      if (std::string why = WhyNotSegment(segment); !why.empty()) return why;
    }
    if (end == std::string::npos) return {};
    start = end + 1;
  }
}

std::string FolderOfName(const std::string& name) {
  const size_t last = name.find_last_of("/\\");
  // The separator is kept, so "a/b.txt" gives "a/".
  return last == std::string::npos ? std::string() : name.substr(0, last + 1);
}

}  // namespace base
