#include "download/detail/finished_record.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>

#include "json/json_document.h"
#include "json/node_kind.h"
#include "text/encoding.h"

namespace corvelle::detail {
namespace {

// A record is a few hundred bytes; a larger file at its name is not one.
constexpr std::size_t kMaxRecordBytes = 4096;
// The modification time is kept as seconds and nanoseconds: JSON numbers stay exact only up to 2^53,
// and a time in nanoseconds is beyond that.
constexpr std::int64_t kNanosecondsPerSecond = 1000000000;
constexpr std::int64_t kMaxSeconds = INT64_MAX / kNanosecondsPerSecond - 1;

// What a record says: the file it describes and that file's identification.
struct Record {
  std::string file;
  FinishedMark mark;
  std::int64_t size = -1;
  std::int64_t modified = -1;
};

std::filesystem::path RecordPath(const std::filesystem::path& path) {
  return path.parent_path() / ("." + path.filename().string() + ".finished");
}

bool IsKind(const JsonDocument& document, std::string_view path, NodeKind kind) {
  return document.Exists(path) && document.GetKind(path) == static_cast<std::int32_t>(kind);
}

bool SameRecord(const Record& a, const Record& b) {
  return a.file == b.file && a.mark.name == b.mark.name && a.mark.listedSize == b.mark.listedSize &&
         a.mark.md5 == b.mark.md5 && a.size == b.size && a.modified == b.modified;
}

std::int64_t Nanoseconds(const struct stat& status) {
  return static_cast<std::int64_t>(status.st_mtim.tv_sec) * kNanosecondsPerSecond + status.st_mtim.tv_nsec;
}

std::optional<std::string> RecordText(const Record& record) {
  JsonDocument document;
  if (!document.Load("", false) || !document.SetStringW(u"file", Utf8ToUtf16(record.file)) ||
      !document.SetStringW(u"name", Utf8ToUtf16(record.mark.name)) ||
      !document.SetInteger("listedSize", record.mark.listedSize) ||
      !document.SetStringW(u"md5", Utf8ToUtf16(record.mark.md5)) ||
      !document.SetInteger("size", record.size) ||
      !document.SetInteger("modifiedSeconds", record.modified / kNanosecondsPerSecond) ||
      !document.SetInteger("modifiedNanoseconds", record.modified % kNanosecondsPerSecond)) {
    return std::nullopt;
  }
  return Utf16ToUtf8(document.ToTextW());
}

// The record at `recordPath`, read without following a link or waiting on a planted fifo; nothing when
// no regular file of ours is there.
std::optional<Record> ReadRecord(const std::filesystem::path& recordPath) {
  const int descriptor = ::open(recordPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (descriptor < 0) return std::nullopt;
  struct stat status {};
  std::array<char, kMaxRecordBytes> buffer{};
  const bool regular = ::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0 &&
                       static_cast<std::size_t>(status.st_size) <= buffer.size();
  const ssize_t length = regular ? ::pread(descriptor, buffer.data(), buffer.size(), 0) : -1;
  ::close(descriptor);
  if (length <= 0) return std::nullopt;
  JsonDocument document;
  if (!document.LoadW(Utf8ToUtf16(std::string_view(buffer.data(), static_cast<std::size_t>(length))), true,
                      true)) {
    return std::nullopt;
  }
  if (!IsKind(document, "file", NodeKind::String) || !IsKind(document, "name", NodeKind::String) ||
      !IsKind(document, "listedSize", NodeKind::Integer) || !IsKind(document, "md5", NodeKind::String) ||
      !IsKind(document, "size", NodeKind::Integer) ||
      !IsKind(document, "modifiedSeconds", NodeKind::Integer) ||
      !IsKind(document, "modifiedNanoseconds", NodeKind::Integer)) {
    return std::nullopt;
  }
  Record record;
  record.file = Utf16ToUtf8(document.GetStringW(u"file"));
  record.mark.name = Utf16ToUtf8(document.GetStringW(u"name"));
  record.mark.listedSize = document.GetInteger("listedSize");
  record.mark.md5 = Utf16ToUtf8(document.GetStringW(u"md5"));
  record.size = document.GetInteger("size");
  const std::int64_t seconds = document.GetInteger("modifiedSeconds");
  const std::int64_t nanoseconds = document.GetInteger("modifiedNanoseconds");
  // Out of range, the sum would overflow; such a time was never written by us.
  if (seconds <= -kMaxSeconds || seconds >= kMaxSeconds || nanoseconds <= -kNanosecondsPerSecond ||
      nanoseconds >= kNanosecondsPerSecond) {
    return std::nullopt;
  }
  record.modified = seconds * kNanosecondsPerSecond + nanoseconds;
  return record;
}

// Created new, like every file of the engine: a link or a file at the name is never followed or
// emptied. Answers 0 or the errno.
int CreateRecord(const std::filesystem::path& recordPath, const std::string& text) {
  const int descriptor =
      ::open(recordPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (descriptor < 0) return errno;
  std::size_t written = 0;
  int error = 0;
  while (written < text.size() && error == 0) {
    const ssize_t n = ::write(descriptor, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) error = n < 0 ? errno : ENOSPC;
    if (n > 0) written += static_cast<std::size_t>(n);
  }
  if (error == 0 && ::fsync(descriptor) != 0) error = errno;
  if (::close(descriptor) != 0 && error == 0) error = errno;
  // Half a record would only sit in the way of the next one.
  if (error != 0) ::unlink(recordPath.c_str());
  return error;
}

}  // namespace

int WriteFinishedRecord(const std::filesystem::path& path, const FinishedMark& mark) {
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (descriptor < 0) return errno;
  struct stat status {};
  const bool regular = ::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode);
  ::close(descriptor);
  if (!regular) return EINVAL;
  const Record record{path.filename().string(), mark, status.st_size, Nanoseconds(status)};
  const auto text = RecordText(record);
  if (!text) return EINVAL;
  const std::filesystem::path recordPath = RecordPath(path);
  const int error = CreateRecord(recordPath, *text);
  if (error != EEXIST) return error;
  // The name was free when the file was placed, so a record of ours there describes a file removed
  // since: it goes. Whatever else is there stays, and the file is simply not recognised again.
  const auto stale = ReadRecord(recordPath);
  if (stale && SameRecord(*stale, record)) return 0;
  if (!stale || stale->file != record.file) return EEXIST;
  if (::unlink(recordPath.c_str()) != 0) return errno;
  return CreateRecord(recordPath, *text);
}

bool HasFinishedRecord(const std::filesystem::path& path, const FinishedMark& mark, std::int64_t size,
                       std::int64_t modified) {
  const auto record = ReadRecord(RecordPath(path));
  return record && SameRecord(*record, Record{path.filename().string(), mark, size, modified});
}

}  // namespace corvelle::detail
