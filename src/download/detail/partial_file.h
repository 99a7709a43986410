#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace corvelle::detail {

// Sees what reaches a partial file, in order: tests check with it that nothing is claimed before it is
// on disk. Called from whichever thread writes or flushes.
class PartialFileObserver {
 public:
  virtual ~PartialFileObserver() = default;
  virtual void Wrote(std::int64_t offset, std::size_t length) = 0;
  // A flush of the data written so far began (`done` false) or ended successfully (`done` true).
  virtual void Flushed(bool done) = 0;
};

// The open partial file a download writes into with positioned writes, so that every connection puts
// its bytes where they belong without a shared file position. Owns the descriptor.
class PartialFile {
 public:
  PartialFile() = default;
  ~PartialFile();
  PartialFile(const PartialFile&) = delete;
  PartialFile& operator=(const PartialFile&) = delete;

  // Opens for writing and reading back, never through a symbolic link; a missing file is created new
  // (never in place of something that appeared at its name meanwhile). Answers 0 or the errno.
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
  // Flushes the data written so far to disk (not the times of the file); answers 0 or the errno.
  [[nodiscard]] int SyncData();
  // Flushes data and metadata to disk; answers 0 or the errno.
  [[nodiscard]] int Sync();
  // True while `path` names the file this object has open: nobody renamed, removed or replaced it.
  [[nodiscard]] bool IsAt(const std::filesystem::path& path) const;
  // Stores `value` under the extended attribute `name`; answers 0 or the errno (ENOTSUP where the file
  // system keeps none).
  [[nodiscard]] int SetAttribute(const char* name, std::string_view value);
  // The last modification time in nanoseconds, or -1.
  [[nodiscard]] std::int64_t ModifiedNanoseconds() const;
  void Observe(PartialFileObserver* observer) { observer_ = observer; }
  // The current size in bytes, or -1.
  [[nodiscard]] std::int64_t Size() const;
  // Answers 0 or the errno of a failed close (a late write error of the file system).
  [[nodiscard]] int Close();

 private:
  int descriptor_ = -1;
  PartialFileObserver* observer_ = nullptr;
};

}  // namespace corvelle::detail
