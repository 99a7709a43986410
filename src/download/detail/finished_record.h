#pragma once

#include <cstdint>
#include <filesystem>

#include "download/detail/finished_mark.h"

namespace corvelle::detail {

// Where the file system keeps no extended attributes (FAT and exFAT sticks, some network shares), the
// mark of a finished file goes into a small hidden file beside it instead: ".NAME.finished" for NAME,
// a JSON object that names the file and holds the same identification as the attribute. A final name
// never starts with a dot, so the record's name is never a download's.

// Writes the record for the finished regular file at `path` as it is now. A stale record of ours at the
// record's name (the file it described is gone) is replaced; anything else there is left alone.
// Answers 0 or the errno.
[[nodiscard]] int WriteFinishedRecord(const std::filesystem::path& path, const FinishedMark& mark);

// True when the record beside `path` belongs to `mark`'s job and describes the file at `path` as it is
// now (`size` bytes, modified at `modified` nanoseconds).
[[nodiscard]] bool HasFinishedRecord(const std::filesystem::path& path, const FinishedMark& mark,
                                     std::int64_t size, std::int64_t modified);

}  // namespace corvelle::detail
