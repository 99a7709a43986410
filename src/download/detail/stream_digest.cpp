/*
 * Feeds MD5 only with bytes that continue exactly where the hash stands, as counted by hashed_. A
 * failed OpenSSL step turns ready_ off until Reset, and Finish then yields an empty string.
 */
#include "download/detail/stream_digest.h"

#include <openssl/evp.h>

namespace corvelle::detail {
// Keeps the OpenSSL type out of the header; the deleter frees the context along with the object.
struct StreamDigest::Context {
  struct Free {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
  };
  std::unique_ptr<EVP_MD_CTX, Free> md{EVP_MD_CTX_new()};
};

StreamDigest::StreamDigest() : context_(std::make_unique<Context>()) {
  Reset();
}

StreamDigest::~StreamDigest() = default;

void StreamDigest::Reset() {
  hashed_ = 0;
  ready_ = context_->md && EVP_DigestInit_ex(context_->md.get(), EVP_md5(), nullptr) == 1;
}

void StreamDigest::Written(std::int64_t offset, const char* data, std::size_t length) {
  // Example: after 4096 bytes are hashed, a write at 8192 is skipped and the hash stays on the
  // prefix.
  if (!ready_ || offset != hashed_) return;
  ready_ = EVP_DigestUpdate(context_->md.get(), data, length) == 1;
  hashed_ += static_cast<std::int64_t>(length);
}

std::string StreamDigest::Finish() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!ready_ || EVP_DigestFinal_ex(context_->md.get(), digest, &length) != 1) return {};
  ready_ = false;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 0x0F];
  }
  return hex;
}

}  // namespace corvelle::detail
