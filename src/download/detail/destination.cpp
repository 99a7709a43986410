/*
 * Picks the files for a job in a folder and later gives the finished download its name.
 * ChooseDestination walks the names NumberedFileName makes from `name`, n = 0, 1, 2...: an
 * existing final file that is marked finished or matches the listed size and MD5 ends the search
 * as AlreadyPresent, a control file recording the same name, size and MD5 gives Resume, and the
 * first name with no final, partial or control file gives Fresh. PlaceFinished moves the partial
 * onto the final name, or the next numbered one, without ever replacing an existing file, then
 * syncs the folder.
 */
#include "download/detail/destination.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "download/clean_file_name.h"
#include "download/detail/file_md5.h"
#include "download/detail/finished_mark.h"

namespace corvelle::detail {
namespace {

// Numbered names tried before giving up on a folder.
constexpr int kMaxCandidates = 10000;

// lstat, so that a symbolic link counts as a file of its own and is never followed or replaced.
bool Exists(const std::filesystem::path& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0;
}

bool HoldsListedFile(const std::filesystem::path& path, std::int64_t listedSize, const std::string& md5,
                     const std::atomic<bool>& cancelled) {
  struct stat status {};
  if (listedSize < 0 || !IsMd5Hex(md5) || ::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode) ||
      status.st_size != listedSize) {
    return false;
  }
  const auto actual = FileMd5(path, &cancelled);
  return actual && SameMd5(*actual, md5);
}

bool BelongsToJob(const ControlRecord& record, const std::string& name, std::int64_t listedSize,
                  const std::string& md5) {
  return record.name == name && record.listedSize == listedSize && record.md5 == md5;
}

// A new name for a file without replacing anything there: renameat2 refuses an existing target where
// the file system supports it; elsewhere link() refuses one too, and the old name is removed after.
int MoveWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // These errors mean the call or flag is unsupported; any other, EEXIST included, is returned as
  // it is.
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return errno;
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  ::unlink(from.c_str());
  return 0;
}

void SyncFolder(const std::filesystem::path& folder) {
  const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) return;
  (void)::fsync(descriptor);
  ::close(descriptor);
}

}  // namespace

JobFiles FilesFor(const std::filesystem::path& folder, const std::string& name) {
  JobFiles files;
  files.name = name;
  files.final = folder / name;
  files.partial = folder / (name + ".part");
  files.control = folder / (name + ".part.json");
  files.lock = folder / (name + ".part.lock");
  return files;
}

Destination ChooseDestination(const std::filesystem::path& folder, const std::string& name,
                              std::int64_t listedSize, const std::string& md5,
                              const std::atomic<bool>& cancelled) {
  const FinishedMark mark{name, listedSize, md5};
  // Example: for "a.txt" the tries are "a.txt", "a (1).txt", "a (2).txt"; an unrelated "a.txt"
  // sends the search on to "a (1).txt".
  for (int n = 0; n < kMaxCandidates; ++n) {
    Destination destination;
    destination.files = FilesFor(folder, NumberedFileName(name, n));
    const JobFiles& files = destination.files;
    if (Exists(files.final)) {
      if (IsMarkedFinished(files.final, mark) || HoldsListedFile(files.final, listedSize, md5, cancelled)) {
        destination.kind = Destination::Kind::AlreadyPresent;
        return destination;
      }
      // The comparison above may have read the whole file; if cancelled meanwhile, the search
      // stops here instead of trying more names.
      if (cancelled.load()) {
        destination.kind = Destination::Kind::Cancelled;
        return destination;
      }
      continue;
    }
    auto record = ReadControlFile(files.control);
    if (record && BelongsToJob(*record, name, listedSize, md5)) {
      destination.kind = Destination::Kind::Resume;
      destination.record = std::move(record);
      return destination;
    }
    // A partial or control file that is not this job's belongs to another download, so its name is
    // skipped rather than reused.
    if (Exists(files.partial) || Exists(files.control)) continue;
    destination.kind = Destination::Kind::Fresh;
    return destination;
  }
  Destination full;
  full.reason = "no free file name left for " + name;
  return full;
}

std::optional<std::filesystem::path> PlaceFinished(const JobFiles& files, const std::string& baseName,
                                                   int& error) {
  const std::filesystem::path folder = files.final.parent_path();
  std::filesystem::path target = files.final;
  for (int n = 0; n < kMaxCandidates; ++n) {
    if (n > 0) {
      const JobFiles other = FilesFor(folder, NumberedFileName(baseName, n));
      // A numbered name whose partial belongs to some other download is that download's to take.
      if (other.final == files.final || Exists(other.partial) || Exists(other.control)) continue;
      target = other.final;
    }
    error = MoveWithoutReplacing(files.partial, target);
    if (error == 0) {
      // Syncs the folder so the new directory entry itself reaches the disk, not only the file's
      // data.
      SyncFolder(folder);
      return target;
    }
    if (error != EEXIST) return std::nullopt;
  }
  error = EEXIST;
  return std::nullopt;
}

}  // namespace corvelle::detail
