#pragma once
// UTF-8 decoding shared by the POSIX layer.
#include <string>

namespace platform::posix {

// Decodes UTF-8 into code points. A byte that starts no valid sequence becomes
// `invalidBase` + the byte, so callers choose whether such bytes stay distinct.
inline std::u32string DecodeUtf8(const std::string& text, char32_t invalidBase) {
  std::u32string result;
  for (size_t i = 0; i < text.size();) {
    unsigned char lead = static_cast<unsigned char>(text[i]);
    size_t length = lead < 0x80         ? 1
                    : (lead >> 5) == 6  ? 2
                    : (lead >> 4) == 14 ? 3
                    : (lead >> 3) == 30 ? 4
                                        : 0;
    bool valid = length > 0 && i + length <= text.size();
    char32_t code = length == 1   ? lead
                    : length == 2 ? lead & 0x1F
                    : length == 3 ? lead & 0x0F
                                  : lead & 0x07;
    for (size_t k = 1; valid && k < length; ++k) {
      unsigned char next = static_cast<unsigned char>(text[i + k]);
      valid = (next & 0xC0) == 0x80;
      code = (code << 6) | (next & 0x3F);
    }
    if (!valid) {
      result.push_back(invalidBase + lead);
      ++i;
      continue;
    }
    result.push_back(code);
    i += length;
  }
  return result;
}

}  // namespace platform::posix
