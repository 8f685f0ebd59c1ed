/*
 * Computes the MD5 and SHA-256 of one byte stream as it arrives, along with its length. Update
 * feeds each chunk to both OpenSSL contexts, and Current can be asked midway because it finalises
 * copies. A failing OpenSSL call becomes a std::runtime_error.
 */
#include "transfer/DownloadDigests.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace {

struct TContextDeleter {
  void operator()(EVP_MD_CTX* aContext) const { EVP_MD_CTX_free(aContext); }
};
using TContext = std::unique_ptr<EVP_MD_CTX, TContextDeleter>;

TContext NewContext(const EVP_MD* aDigest) {
  TContext context(EVP_MD_CTX_new());
  if (!context || EVP_DigestInit_ex(context.get(), aDigest, nullptr) != 1)
    throw std::runtime_error("Cannot start a digest");
  return context;
}

// The digest of what the context has seen, leaving the context able to go on.
std::string HexOf(const EVP_MD_CTX* aContext) {
  // EVP_DigestFinal_ex ends the context it is given, so the digest is taken from a copy and Update
  // may follow.
  TContext copy(EVP_MD_CTX_new());
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (!copy || EVP_MD_CTX_copy_ex(copy.get(), aContext) != 1 ||
      EVP_DigestFinal_ex(copy.get(), digest, &size) != 1)
    throw std::runtime_error("Cannot finish a digest");
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < size; ++i) {
    // High nibble first: the byte 0xA5 gives "a5".
    text += kHex[digest[i] >> 4];
    text += kHex[digest[i] & 15];
  }
  return text;
}

}  // namespace

struct TStreamDigests::TState {
  TContext md5 = NewContext(EVP_md5());
  TContext sha256 = NewContext(EVP_sha256());
  int64_t bytes = 0;
};

TStreamDigests::TStreamDigests() : FState(std::make_unique<TState>()) {}

TStreamDigests::~TStreamDigests() = default;

void TStreamDigests::Update(const char* aData, size_t aSize) {
  if (EVP_DigestUpdate(FState->md5.get(), aData, aSize) != 1 ||
      EVP_DigestUpdate(FState->sha256.get(), aData, aSize) != 1)
    throw std::runtime_error("Cannot update a digest");
  FState->bytes += static_cast<int64_t>(aSize);
}

// The new state is built before the old one is released, so a throw here leaves the running
// digests as they were.
void TStreamDigests::Reset() { FState = std::make_unique<TState>(); }

TDownloadDigests TStreamDigests::Current() const {
  return {HexOf(FState->md5.get()), HexOf(FState->sha256.get()), FState->bytes};
}
