/*
 * Percent-encodes a string byte by byte, with upper-case hexadecimal digits, and lets the caller
 * name extra characters to encode.
 */
#include "storage/PercentEncode.h"

#include <string_view>

std::string PercentEncode(const std::string& pValue, const std::string& pExtra) {
  static constexpr std::string_view kAlwaysEncoded = "\"#%*<>[\\]^`{|}";
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string result;
  result.reserve(pValue.size() * 3);
  for (char c : pValue) {
    auto byte = static_cast<unsigned char>(c);
    // Works on bytes, not characters: a space becomes "%20" and a UTF-8 "é" becomes "%C3%A9".
    bool encode = byte < 0x21 || byte > 0x7F || kAlwaysEncoded.find(c) != std::string_view::npos ||
                  pExtra.find(c) != std::string::npos;
    if (encode) {
      result += '%';
      result += kDigits[byte >> 4];
      result += kDigits[byte & 0x0F];
    } else {
      result += c;
    }
  }
  return result;
}
