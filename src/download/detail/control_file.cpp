#include "download/detail/control_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "json/json_document.h"
#include "json/node_kind.h"
#include "text/encoding.h"

namespace corvelle::detail {
namespace {

// A control file is a few hundred bytes plus 16 bytes a range; anything far larger is not ours.
constexpr std::uintmax_t kMaxControlBytes = 16U * 1024U * 1024U;

bool IsKind(const JsonDocument& document, std::string_view path, NodeKind kind) {
  return document.Exists(path) && document.GetKind(path) == static_cast<std::int32_t>(kind);
}

std::optional<std::string> ReadSmallFile(const std::filesystem::path& path) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  if (error || size > kMaxControlBytes) return std::nullopt;
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  return content;
}

bool WriteAll(int descriptor, const std::string& bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(descriptor, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    written += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::optional<ControlRecord> ReadControlFile(const std::filesystem::path& path) {
  const auto content = ReadSmallFile(path);
  if (!content) return std::nullopt;
  JsonDocument document;
  if (!document.LoadW(Utf8ToUtf16(*content), true, true)) return std::nullopt;
  if (!IsKind(document, "name", NodeKind::String) || !IsKind(document, "md5", NodeKind::String) ||
      !IsKind(document, "listedSize", NodeKind::Integer) || !IsKind(document, "size", NodeKind::Integer) ||
      !IsKind(document, "done", NodeKind::Array)) {
    return std::nullopt;
  }
  ControlRecord record;
  record.name = Utf16ToUtf8(document.GetStringW(u"name"));
  record.md5 = Utf16ToUtf8(document.GetStringW(u"md5"));
  record.listedSize = document.GetInteger("listedSize");
  record.size = document.GetInteger("size");
  const std::int32_t count = document.GetCount("done");
  if (count % 2 != 0) return std::nullopt;
  for (std::int32_t i = 0; i < count; i += 2) {
    const std::string begin = "done[" + std::to_string(i) + "]";
    const std::string end = "done[" + std::to_string(i + 1) + "]";
    if (!IsKind(document, begin, NodeKind::Integer) || !IsKind(document, end, NodeKind::Integer)) {
      return std::nullopt;
    }
    const ByteRange range{document.GetInteger(begin), document.GetInteger(end)};
    const std::int64_t limit = record.size < 0 ? INT64_MAX : record.size;
    if (range.begin < 0 || range.begin >= range.end || range.end > limit) return std::nullopt;
    record.done.Add(range);
  }
  return record;
}

bool WriteControlFile(const std::filesystem::path& path, const ControlRecord& record) {
  JsonDocument document;
  if (!document.Load("", false) || !document.SetStringW(u"name", Utf8ToUtf16(record.name)) ||
      !document.SetInteger("listedSize", record.listedSize) ||
      !document.SetStringW(u"md5", Utf8ToUtf16(record.md5)) || !document.SetInteger("size", record.size) ||
      !document.SetMember({}, "done", document.NewArray())) {
    return false;
  }
  // The ranges as a flat list of begin, end pairs: [b0, e0, b1, e1, ...].
  for (const auto& range : record.done.Ranges()) {
    if (!document.Append("done", document.NewInteger(range.begin)) ||
        !document.Append("done", document.NewInteger(range.end))) {
      return false;
    }
  }
  const std::string text = Utf16ToUtf8(document.ToTextW());

  // The temporary copy gets a name nobody uses and is created new there: whatever sits at a name we
  // might have picked (a symbolic link, somebody's file) is never followed, emptied or removed.
  // It is no longer than the control file's own name, which the file name was cut to fit.
  std::string temporary = path.string();
  if (temporary.ends_with(".json")) temporary.resize(temporary.size() - 5);
  temporary += ".XXXXXX";
  const int descriptor = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (descriptor < 0) return false;
  const bool written =
      ::fchmod(descriptor, 0644) == 0 && WriteAll(descriptor, text) && ::fsync(descriptor) == 0;
  const bool closed = ::close(descriptor) == 0;
  if (!written || !closed || ::rename(temporary.c_str(), path.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace corvelle::detail
