/*
 * Escapes text byte by byte, so a character of several UTF-8 bytes yields several escapes: "ç"
 * becomes "%C3%A7".
 */
#include "base/PercentEncode.h"

#include <string_view>

namespace base {

void AppendPercentEscape(std::string& pText, unsigned char pByte) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  pText += '%';
  pText += kDigits[pByte >> 4];
  pText += kDigits[pByte & 0x0F];
}

std::string PercentEncode(const std::string& pValue, const std::string& pExtra) {
  static constexpr std::string_view kAlwaysEncoded = "\"#%*<>[\\]^`{|}";
  std::string result;
  // Room for the worst case, where each byte becomes three characters.
  result.reserve(pValue.size() * 3);
  for (char c : pValue) {
    // Unsigned, so bytes above 0x7F compare as large values, not negative ones.
    auto byte = static_cast<unsigned char>(c);
    bool encode = byte < 0x21 || byte > 0x7F || kAlwaysEncoded.find(c) != std::string_view::npos ||
                  pExtra.find(c) != std::string::npos;
    if (encode) {
      AppendPercentEscape(result, byte);
    } else {
      result += c;
    }
  }
  return result;
}

}  // namespace base
