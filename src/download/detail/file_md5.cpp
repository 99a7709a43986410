/*
 * Checks MD5 texts and hashes a file's content. FileMd5 reads the file in 1 MiB blocks through
 * StreamDigest and hands back the hex digest, or nothing on any failure or cancel.
 */
#include "download/detail/file_md5.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <vector>

#include "download/detail/stream_digest.h"

namespace corvelle::detail {
namespace {

constexpr std::size_t kBlockBytes = 1U << 20;

// Owns a descriptor opened for reading.
struct ReadDescriptor {
  explicit ReadDescriptor(const std::filesystem::path& path)
      : value(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW)) {}
  ~ReadDescriptor() {
    if (value >= 0) ::close(value);
  }
  ReadDescriptor(const ReadDescriptor&) = delete;
  ReadDescriptor& operator=(const ReadDescriptor&) = delete;
  int value;
};

}  // namespace

bool IsMd5Hex(std::string_view text) {
  return text.size() == 32 && std::all_of(text.begin(), text.end(), [](char c) {
           return std::isxdigit(static_cast<unsigned char>(c));
         });
}

bool SameMd5(std::string_view a, std::string_view b) {
  // Texts of unequal length never match; otherwise "AB" matches "ab".
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::optional<std::string> FileMd5(const std::filesystem::path& path, const std::atomic<bool>* cancelled) {
  const ReadDescriptor descriptor(path);
  StreamDigest digest;
  if (descriptor.value < 0 || !digest.Ready()) return std::nullopt;
  std::vector<char> block(kBlockBytes);
  std::int64_t offset = 0;
  while (true) {
    if (cancelled != nullptr && cancelled->load()) return std::nullopt;
    const ssize_t n = ::read(descriptor.value, block.data(), block.size());
    // A read interrupted by a signal is tried again; any other error gives up.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    // The digest is fed with offsets in order, from 0 up.
    digest.Written(offset, block.data(), static_cast<std::size_t>(n));
    offset += n;
  }
  std::string hex = digest.Finish();
  // An empty result from Finish counts as a failure.
  if (hex.empty()) return std::nullopt;
  return hex;
}

}  // namespace corvelle::detail
