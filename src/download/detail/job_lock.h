#pragma once

#include <filesystem>

namespace corvelle::detail {

// The one-writer rule of a download: whoever holds the lock beside its partial file is the only one
// that may open, empty, write or rename its files. The lock is an flock on "<final>.part.lock", so it
// also keeps out a second job of the same process, and it ends with the process that held it, however
// that ends.
class JobLock {
 public:
  enum class Result { Held, Busy, Failed };

  JobLock() = default;
  ~JobLock();
  JobLock(const JobLock&) = delete;
  JobLock& operator=(const JobLock&) = delete;

  // Takes the lock without waiting: Busy when somebody else holds it, Failed (with `error` set to the
  // errno) when the lock file cannot be opened, a symbolic link at its name included.
  [[nodiscard]] Result Acquire(const std::filesystem::path& path, int& error);
  // Removes the lock file (when it is one of ours) and lets go; a no-op when not held.
  void Release();

 private:
  std::filesystem::path path_;
  int descriptor_ = -1;
  bool ours_ = false;  // the file at the lock's name was made by a run of this engine
};

}  // namespace corvelle::detail
