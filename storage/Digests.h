#pragma once
// Digests over OpenSSL's EVP interface.
#include <istream>
#include <string>
#include <vector>

namespace digests {

using TBytes = std::vector<unsigned char>;

std::string Sha256Hex(const std::string& text);
// Reads the stream from its start in blocks of 16384 bytes up to its size, then puts it back
// at its start.
std::string Sha256Hex(std::istream& content);
TBytes HmacSha256(const TBytes& key, const std::string& text);
// MD5 as 32 upper-case hexadecimal digits.
std::string Md5HexUpper(const std::string& bytes);
std::string LowerHex(const TBytes& bytes);

}  // namespace digests
