#include "download/detail/finished_mark.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>

#include "download/detail/finished_record.h"

namespace corvelle::detail {
namespace {

constexpr char kAttribute[] = "user.corvelle.finished";
// The mark is a few lines; one much longer is not ours.
constexpr std::size_t kMaxMarkBytes = 4096;

std::atomic<bool> attributesUnsupported{false};

// One field a line. The mark is only ever compared whole with the one the same job would write, so a
// field holding a line break cannot make another job's mark match.
std::string MarkText(const FinishedMark& mark, std::int64_t size, std::int64_t modified) {
  return "corvelle-finished 1\n" + mark.name + "\n" + std::to_string(mark.listedSize) + "\n" + mark.md5 +
         "\n" + std::to_string(size) + "\n" + std::to_string(modified) + "\n";
}

std::int64_t Nanoseconds(const struct stat& status) {
  return static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
}

}  // namespace

int MarkFinished(PartialFile& file, const FinishedMark& mark) {
  const std::int64_t size = file.Size();
  const std::int64_t modified = file.ModifiedNanoseconds();
  if (size < 0 || modified < 0) return EIO;
  if (attributesUnsupported.load()) return ENOTSUP;
  return file.SetAttribute(kAttribute, MarkText(mark, size, modified));
}

bool IsMarkedFinished(const std::filesystem::path& path, const FinishedMark& mark) {
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (descriptor < 0) return false;
  struct stat status {};
  std::array<char, kMaxMarkBytes> buffer{};
  const bool regular = ::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode);
  ssize_t length = -1;
  int error = ENOTSUP;
  if (regular && !attributesUnsupported.load()) {
    length = ::fgetxattr(descriptor, kAttribute, buffer.data(), buffer.size());
    error = length < 0 ? errno : 0;
  }
  ::close(descriptor);
  if (!regular) return false;
  // Any size listed must be the file's; the mark must be the one this job would have written for
  // the file as it is now.
  if (mark.listedSize >= 0 && status.st_size != mark.listedSize) return false;
  // The record beside the file only counts for a file without the attribute: a mark that no longer
  // fits is not overruled by it.
  if (error == ENODATA || error == ENOTSUP) {
    return HasFinishedRecord(path, mark, status.st_size, Nanoseconds(status));
  }
  return length > 0 && std::string_view(buffer.data(), static_cast<std::size_t>(length)) ==
                           MarkText(mark, status.st_size, Nanoseconds(status));
}

AttributesUnsupportedForTesting::AttributesUnsupportedForTesting() {
  attributesUnsupported.store(true);
}

AttributesUnsupportedForTesting::~AttributesUnsupportedForTesting() {
  attributesUnsupported.store(false);
}

}  // namespace corvelle::detail
