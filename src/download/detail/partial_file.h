#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace corvelle::detail {

// The open partial file a download writes into with positioned writes, so that every connection puts
// its bytes where they belong without a shared file position. Owns the descriptor.
class PartialFile {
 public:
  PartialFile() = default;
  ~PartialFile();
  PartialFile(const PartialFile&) = delete;
  PartialFile& operator=(const PartialFile&) = delete;

  // Opens (creating when missing) for writing and reading back, never through a symbolic link; answers 0
  // or the errno.
  [[nodiscard]] int Open(const std::filesystem::path& path);
  // Empties the file; answers 0 or the errno.
  [[nodiscard]] int Truncate();
  // Reserves `size` bytes on disk, so that a full disk shows before the download rather than in the
  // middle of it; answers 0 or the errno. Existing bytes are kept.
  [[nodiscard]] int Preallocate(std::int64_t size);
  // Writes all `length` bytes at `offset`; answers 0 or the errno.
  [[nodiscard]] int Write(std::int64_t offset, const char* data, std::size_t length);
  // Reads exactly `length` bytes at `offset`; answers 0 or the errno (EIO for a file too short).
  [[nodiscard]] int Read(std::int64_t offset, char* data, std::size_t length) const;
  // Starts writing the dirty pages out without waiting, so the flush at the end has little left to do.
  void StartWriteback();
  // Flushes the data to disk; answers 0 or the errno.
  [[nodiscard]] int Sync();
  // The current size in bytes, or -1.
  [[nodiscard]] std::int64_t Size() const;
  // Answers 0 or the errno of a failed close (a late write error of the file system).
  [[nodiscard]] int Close();

 private:
  int descriptor_ = -1;
};

}  // namespace corvelle::detail
