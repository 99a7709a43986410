#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace corvelle::share_service {

// The bytes of a file the service stores, made up from its name and size: any range is produced on
// demand, so a file of gigabytes costs no memory, and the same file always has the same bytes.
class StoredFile {
 public:
  StoredFile() = default;
  StoredFile(std::string_view name, std::int64_t size);

  [[nodiscard]] std::int64_t Size() const { return size_; }
  // Fills `out` with the bytes from `offset` on; the caller keeps within Size().
  void Read(std::int64_t offset, std::span<char> out) const;
  // The MD5 of the whole content, 32 lower-case hexadecimal digits, read through in blocks; empty when
  // the digest could not be made.
  [[nodiscard]] std::string Md5() const;

 private:
  std::uint64_t seed_ = 0;
  std::int64_t size_ = 0;
};

}  // namespace corvelle::share_service
