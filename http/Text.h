#pragma once
// Small text helpers of the HTTP layer.
#include <string>

namespace http {

// Blanks, tabs and line ends off both ends.
std::string Trim(const std::string& text);
// ASCII letter case ignored.
bool SameText(const std::string& a, const std::string& b);
// The UTF-8 bytes of one code point, appended.
void AppendUtf8(std::string& out, char32_t codePoint);
// UTF-16 bytes (no byte-order mark) as UTF-8; a lone surrogate becomes U+FFFD.
std::string Utf16ToUtf8(const std::string& bytes, bool bigEndian);

}  // namespace http
