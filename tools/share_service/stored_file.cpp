#include "stored_file.h"

#include <openssl/evp.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace corvelle::share_service {
namespace {

constexpr std::size_t kDigestBlock = 1 << 16;

// SplitMix64's output step: every 8-byte word of a file is this of its index, so words can be made in
// any order and neighbouring words share no pattern.
std::uint64_t Mix(std::uint64_t x) {
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

struct DigestContextDeleter {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

}  // namespace

StoredFile::StoredFile(std::string_view name, std::int64_t size) : size_(std::max<std::int64_t>(size, 0)) {
  std::uint64_t hash = 1469598103934665603ULL;  // FNV-1a
  for (const char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
  seed_ = Mix(hash ^ static_cast<std::uint64_t>(size_));
}

void StoredFile::Read(std::int64_t offset, std::span<char> out) const {
  for (std::size_t i = 0; i < out.size();) {
    const auto position = static_cast<std::uint64_t>(offset) + i;
    const std::uint64_t word = Mix(seed_ + (position >> 3));
    // Little-endian by construction, whatever the machine: byte k of a word is bits 8k..8k+7.
    for (unsigned k = position & 7; k < 8 && i < out.size(); ++k, ++i)
      out[i] = static_cast<char>(static_cast<unsigned char>(word >> (8 * k)));
  }
}

std::string StoredFile::Md5() const {
  const std::unique_ptr<EVP_MD_CTX, DigestContextDeleter> context(EVP_MD_CTX_new());
  if (!context || EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) != 1) return {};
  std::vector<char> block(kDigestBlock);
  for (std::int64_t done = 0; done < size_;) {
    const auto length = static_cast<std::size_t>(std::min<std::int64_t>(size_ - done, kDigestBlock));
    Read(done, std::span<char>(block.data(), length));
    if (EVP_DigestUpdate(context.get(), block.data(), length) != 1) return {};
    done += static_cast<std::int64_t>(length);
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digestLength = 0;
  if (EVP_DigestFinal_ex(context.get(), digest, &digestLength) != 1) return {};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < digestLength; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 15];
  }
  return hex;
}

}  // namespace corvelle::share_service
