#include "download/detail/job_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace corvelle::detail {
namespace {

// A holder that lets go removes the lock file; one that opened it just before then locks a file
// without a name and tries again. More rounds than that mean the name keeps changing under us.
constexpr int kMaxRounds = 8;

bool NamesFile(const std::filesystem::path& path, int descriptor) {
  struct stat open {};
  struct stat named {};
  return ::fstat(descriptor, &open) == 0 && ::lstat(path.c_str(), &named) == 0 &&
         open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

}  // namespace

JobLock::~JobLock() {
  Release();
}

JobLock::Result JobLock::Acquire(const std::filesystem::path& path, int& error) {
  Release();
  for (int round = 0; round < kMaxRounds; ++round) {
    // An existing lock file is opened as it is, never emptied; a symbolic link is not followed.
    const int descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (descriptor < 0) {
      error = errno;
      return Result::Failed;
    }
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
      error = errno;
      ::close(descriptor);
      if (error == EWOULDBLOCK) return Result::Busy;
      return Result::Failed;
    }
    if (NamesFile(path, descriptor)) {
      path_ = path;
      descriptor_ = descriptor;
      return Result::Held;
    }
    ::close(descriptor);
  }
  error = EAGAIN;
  return Result::Failed;
}

void JobLock::Release() {
  if (descriptor_ < 0) return;
  // Removed while still held, so that nobody who finds the name finds a lock that is about to go.
  ::unlink(path_.c_str());
  ::close(descriptor_);
  descriptor_ = -1;
}

}  // namespace corvelle::detail
