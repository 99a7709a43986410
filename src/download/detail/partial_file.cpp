/*
 * Wraps one descriptor for positioned reads and writes: Open must succeed before any other call,
 * and every call after it works on `descriptor_` and answers 0 or an errno rather than throwing.
 * The observer, when set, hears of each write before it is issued, and of each data flush both
 * before it starts and after it succeeds, so a test can see whether anything was claimed before it
 * was flushed. Close sets the descriptor back to -1, so the destructor and a repeated Close do
 * nothing.
 */
#include "download/detail/partial_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>

namespace corvelle::detail {

PartialFile::~PartialFile() {
  (void)Close();
}

int PartialFile::Open(const std::filesystem::path& path) {
  (void)Close();
  // The existing file is tried first without O_CREAT. Only on ENOENT does the O_EXCL create run,
  // which fails with EEXIST rather than opening whatever appeared at the name in between.
  descriptor_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (descriptor_ < 0 && errno == ENOENT) {
    descriptor_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  }
  if (descriptor_ < 0) return errno;
  struct stat status {};
  // Only a regular file takes the download: a planted fifo or device is not written to.
  if (::fstat(descriptor_, &status) != 0 || !S_ISREG(status.st_mode)) {
    (void)Close();
    return EINVAL;
  }
  return 0;
}

int PartialFile::Truncate() {
  return ::ftruncate(descriptor_, 0) == 0 ? 0 : errno;
}

int PartialFile::Preallocate(std::int64_t size) {
  // Nothing to reserve for an empty file or an unknown size (-1).
  if (size <= 0) return 0;
  // posix_fallocate answers its error directly and does not set errno.
  const int error = ::posix_fallocate(descriptor_, 0, size);
  // Some file systems cannot reserve space; a file of the right length still lets every write land.
  if (error == EOPNOTSUPP || error == EINVAL) {
    // A file already long enough is not shortened; otherwise it is stretched, e.g. 40 bytes to 100
    // for `size` 100.
    return Size() >= size || ::ftruncate(descriptor_, size) == 0 ? 0 : errno;
  }
  return error;
}

int PartialFile::Write(std::int64_t offset, const char* data, std::size_t length) {
  // Reported for the whole request before any byte goes out, even if the write then fails.
  if (observer_ != nullptr) observer_->Wrote(offset, length);
  while (length > 0) {
    const ssize_t written = ::pwrite(descriptor_, data, length, offset);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return errno;
    // A zero-byte write would otherwise loop forever at the same offset.
    if (written == 0) return ENOSPC;
    data += written;
    offset += written;
    length -= static_cast<std::size_t>(written);
  }
  return 0;
}

int PartialFile::Read(std::int64_t offset, char* data, std::size_t length) const {
  while (length > 0) {
    const ssize_t read = ::pread(descriptor_, data, length, offset);
    if (read < 0 && errno == EINTR) continue;
    if (read < 0) return errno;
    // End of file before `length` bytes were read.
    if (read == 0) return EIO;
    data += read;
    offset += read;
    length -= static_cast<std::size_t>(read);
  }
  return 0;
}

// Offset 0 with length 0 covers the whole file; the result is ignored because this only starts
// writeback early.
void PartialFile::StartWriteback() {
  (void)::sync_file_range(descriptor_, 0, 0, SYNC_FILE_RANGE_WRITE);
}

int PartialFile::SyncData() {
  // Flushed(true) follows only a successful fdatasync, so a failed flush leaves just the
  // Flushed(false).
  if (observer_ != nullptr) observer_->Flushed(false);
  if (::fdatasync(descriptor_) != 0) return errno;
  if (observer_ != nullptr) observer_->Flushed(true);
  return 0;
}

bool PartialFile::IsAt(const std::filesystem::path& path) const {
  struct stat open {};
  struct stat named {};
  // lstat does not follow a symbolic link at `path`, so a link to the open file does not count as
  // a match.
  return ::fstat(descriptor_, &open) == 0 && ::lstat(path.c_str(), &named) == 0 &&
         open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

int PartialFile::SetAttribute(const char* name, std::string_view value) {
  return ::fsetxattr(descriptor_, name, value.data(), value.size(), 0) == 0 ? 0 : errno;
}

std::int64_t PartialFile::ModifiedNanoseconds() const {
  struct stat status {};
  if (::fstat(descriptor_, &status) != 0) return -1;
  // For example, 3 s and 250 ns give 3000000250.
  return static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
}

int PartialFile::Sync() {
  return ::fsync(descriptor_) == 0 ? 0 : errno;
}

std::int64_t PartialFile::Size() const {
  struct stat status {};
  return ::fstat(descriptor_, &status) == 0 ? static_cast<std::int64_t>(status.st_size) : -1;
}

int PartialFile::Close() {
  if (descriptor_ < 0) return 0;
  const int result = ::close(descriptor_);
  descriptor_ = -1;
  return result == 0 ? 0 : errno;
}

}  // namespace corvelle::detail
