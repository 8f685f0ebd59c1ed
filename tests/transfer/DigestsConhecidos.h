#pragma once
// The digests of bytes in memory, computed at once by OpenSSL: what a streamed download's
// digests must equal.
#include <openssl/evp.h>

#include <cstdio>
#include <string>

inline std::string HexDigest(const EVP_MD* type, const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, type, nullptr);
  std::string hex;
  for (unsigned int i = 0; i < size; ++i) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", digest[i]);
    hex += pair;
  }
  return hex;
}
inline std::string Md5Hex(const std::string& bytes) { return HexDigest(EVP_md5(), bytes); }
inline std::string Sha256Hex(const std::string& bytes) { return HexDigest(EVP_sha256(), bytes); }
