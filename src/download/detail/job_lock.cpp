#include "download/detail/job_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace corvelle::detail {
namespace {

// A holder that lets go removes the lock file; one that opened it just before then locks a file
// without a name and tries again. More rounds than that mean the name keeps changing under us.
constexpr int kMaxRounds = 8;
// What a lock file of ours holds, so that one left by a killed run is known as ours and removed, while
// a file somebody else put at that name is used as it is and left there.
constexpr std::string_view kSignature = "corvelle download lock\n";

// Opens the lock file, creating it new when there is none; `created` says which. Never through a
// symbolic link, never emptying anything.
int OpenLockFile(const std::filesystem::path& path, bool& created) {
  created = true;
  const int descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (descriptor >= 0 || errno != EEXIST) return descriptor;
  created = false;
  return ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
}

bool HoldsSignature(int descriptor) {
  char content[kSignature.size() + 1];
  const ssize_t length = ::pread(descriptor, content, sizeof content, 0);
  return length == static_cast<ssize_t>(kSignature.size()) &&
         std::string_view(content, kSignature.size()) == kSignature;
}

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
    bool created = false;
    const int descriptor = OpenLockFile(path, created);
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
      if (created) (void)!::pwrite(descriptor, kSignature.data(), kSignature.size(), 0);
      ours_ = created || HoldsSignature(descriptor);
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
  if (ours_) ::unlink(path_.c_str());
  ::close(descriptor_);
  descriptor_ = -1;
}

}  // namespace corvelle::detail
