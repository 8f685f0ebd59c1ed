#pragma once
// Small text helpers every layer shares.
#include <string>
#include <string_view>

namespace base {

// `blanks` off both ends (by default blanks, tabs and line ends).
std::string Trim(std::string_view text, std::string_view blanks = " \t\r\n");
// ASCII letter case ignored.
bool SameText(std::string_view a, std::string_view b);
// The UTF-8 bytes of one code point, appended.
void AppendUtf8(std::string& out, char32_t codePoint);
// UTF-16 bytes (no byte-order mark) as UTF-8; a lone surrogate becomes U+FFFD.
std::string Utf16ToUtf8(const std::string& bytes, bool bigEndian);
// Standard Base64 with padding, on one line.
std::string Base64(std::string_view bytes);
// `text` as a JSON string, quotes included: quotes, backslashes and control characters
// escaped, UTF-8 kept as it is; a byte that is no part of valid UTF-8 becomes U+FFFD, so the
// output is always valid UTF-8 JSON.
std::string JsonString(std::string_view text);

}  // namespace base
