#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "download/detail/partial_file.h"

namespace corvelle::detail {

// What a file this engine finished carries, so that the same job run again counts it as done, also
// when the share lists no usable MD5: the job it belongs to (name, listed size and MD5) and the size
// and modification time the file had when it was finished. It is kept in an extended attribute of the
// file itself, so it goes wherever the file goes and nowhere else; a file that merely has the same name
// and size carries none, and a file changed since has another time. Where the file system keeps no
// extended attributes, a record file beside the finished file stands in for the attribute.
struct FinishedMark {
  std::string name;              // the final name (UTF-8)
  std::int64_t listedSize = -1;  // -1 when the share listed none
  std::string md5;               // as the share listed it
};

// Marks the open, complete and flushed file; answers 0 or the errno (ENOTSUP where the file system
// keeps no extended attributes: the finished file then gets a record beside it, WriteFinishedRecord).
[[nodiscard]] int MarkFinished(PartialFile& file, const FinishedMark& mark);

// True when the regular file at `path` carries the mark of `mark`'s job, or has no mark and a record of
// it beside it, and is unchanged since.
[[nodiscard]] bool IsMarkedFinished(const std::filesystem::path& path, const FinishedMark& mark);

// While one exists, every extended attribute call of the mark fails with ENOTSUP, as on a file system
// that keeps none, so tests take the record's path on any file system. One at a time.
class AttributesUnsupportedForTesting {
 public:
  AttributesUnsupportedForTesting();
  ~AttributesUnsupportedForTesting();
  AttributesUnsupportedForTesting(const AttributesUnsupportedForTesting&) = delete;
  AttributesUnsupportedForTesting& operator=(const AttributesUnsupportedForTesting&) = delete;
};

}  // namespace corvelle::detail
