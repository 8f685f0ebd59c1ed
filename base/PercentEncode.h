#pragma once
// The one percent-encoder: the store's requests and the release files' addresses.
#include <string>

namespace base {

// Percent-encodes the UTF-8 bytes of pValue: bytes below 0x21 or above 0x7F, the fourteen
// bytes " # % * < > [ \ ] ^ ` { | }, and every character of pExtra become "%" and two
// upper-case hexadecimal digits.
std::string PercentEncode(const std::string& pValue, const std::string& pExtra);

// Appends "%" and the byte in two upper-case hexadecimal digits.
void AppendPercentEscape(std::string& pText, unsigned char pByte);

}  // namespace base
