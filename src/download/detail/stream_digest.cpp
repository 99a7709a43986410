#include "download/detail/stream_digest.h"

#include <openssl/evp.h>

#include <algorithm>

namespace corvelle::detail {
namespace {

// Bytes read back at a time: the memory the digest holds.
constexpr std::size_t kReadBlockBytes = 1U << 20;

}  // namespace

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
  if (!ready_ || offset != hashed_) return;
  ready_ = EVP_DigestUpdate(context_->md.get(), data, length) == 1;
  hashed_ += static_cast<std::int64_t>(length);
}

bool StreamDigest::Behind(const RangeSet& done) const {
  return ready_ && !done.Ranges().empty() && done.Ranges().front().begin == 0 && hashed_ < done.Ranges().front().end;
}

bool StreamDigest::CatchUp(const RangeSet& done, const PartialFile& file, std::int64_t budget) {
  if (!Behind(done)) return ready_;
  const std::int64_t until = done.Ranges().front().end;
  if (buffer_.empty() && hashed_ < until) buffer_.resize(kReadBlockBytes);
  while (ready_ && hashed_ < until && budget > 0) {
    const auto length = static_cast<std::size_t>(std::min<std::int64_t>({until - hashed_, budget,
                                                                         static_cast<std::int64_t>(buffer_.size())}));
    if (file.Read(hashed_, buffer_.data(), length) != 0) return false;
    ready_ = EVP_DigestUpdate(context_->md.get(), buffer_.data(), length) == 1;
    hashed_ += static_cast<std::int64_t>(length);
    budget -= static_cast<std::int64_t>(length);
  }
  return ready_;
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
