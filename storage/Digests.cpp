/*
 * Computes SHA-256, HMAC-SHA-256 and MD5 results through OpenSSL. A plain digest runs in a fixed
 * order: NewDigest opens a context, EVP_DigestUpdate feeds it, and Finish closes it into raw
 * bytes, which Hex turns into text. The stream version feeds one context block by block, so memory
 * use does not grow with the content.
 */
#include "storage/Digests.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <memory>
#include <stdexcept>

namespace digests {
namespace {
constexpr std::streamsize kReadBlock = 16384;

using TDigestContext = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

TDigestContext NewDigest(const EVP_MD* type) {
  // The smart pointer owns the context at once, so a throw here or later in a caller still frees
  // it.
  TDigestContext context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!context || EVP_DigestInit_ex(context.get(), type, nullptr) != 1) {
    throw std::runtime_error("Falha ao iniciar o resumo criptográfico");
  }
  return context;
}

TBytes Finish(EVP_MD_CTX* context) {
  // OpenSSL reports the length only after writing, so the buffer starts at the largest digest size
  // and is then cut, to 32 bytes for SHA-256.
  TBytes digest(EVP_MAX_MD_SIZE);
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(context, digest.data(), &size) != 1) {
    throw std::runtime_error("Falha no resumo criptográfico");
  }
  digest.resize(size);
  return digest;
}

TBytes Digest(const EVP_MD* type, const std::string& bytes) {
  TDigestContext context = NewDigest(type);
  EVP_DigestUpdate(context.get(), bytes.data(), bytes.size());
  return Finish(context.get());
}

std::string Hex(const TBytes& bytes, const char* digits) {
  std::string text;
  text.reserve(bytes.size() * 2);
  for (unsigned char byte : bytes) {
    // High half first: byte 0x3A gives "3a" with the lower-case digits.
    text += digits[byte >> 4];
    text += digits[byte & 0x0F];
  }
  return text;
}
}  // namespace

std::string LowerHex(const TBytes& bytes) { return Hex(bytes, "0123456789abcdef"); }

std::string Sha256Hex(const std::string& text) { return LowerHex(Digest(EVP_sha256(), text)); }

std::string Sha256Hex(std::istream& content) {
  // An earlier read may have left the stream failed, and seeking would then do nothing.
  content.clear();
  content.seekg(0, std::ios::end);
  std::streamoff size = content.tellg();
  content.seekg(0, std::ios::beg);
  TDigestContext context = NewDigest(EVP_sha256());
  char block[kReadBlock];
  std::streamoff done = 0;
  while (done < size) {
    // The last read asks only for the rest: 20000 bytes are read as 16384 and 3616.
    content.read(block, std::min<std::streamoff>(kReadBlock, size - done));
    std::streamsize got = content.gcount();
    if (got <= 0) break;
    EVP_DigestUpdate(context.get(), block, static_cast<std::size_t>(got));
    done += got;
  }
  content.clear();
  content.seekg(0, std::ios::beg);
  return LowerHex(Finish(context.get()));
}

TBytes HmacSha256(const TBytes& key, const std::string& text) {
  TBytes mac(EVP_MAX_MD_SIZE);
  unsigned int size = 0;
  if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
            reinterpret_cast<const unsigned char*>(text.data()), text.size(), mac.data(), &size)) {
    throw std::runtime_error("HMAC-SHA256 failed");
  }
  mac.resize(size);
  return mac;
}

std::string Md5HexUpper(const std::string& bytes) {
  return Hex(Digest(EVP_md5(), bytes), "0123456789ABCDEF");
}

}  // namespace digests
