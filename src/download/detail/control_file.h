#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "download/detail/range_set.h"

namespace corvelle::detail {

// What the control file beside a partial file records: which job the partial belongs to and which of
// its bytes are already right.
struct ControlRecord {
  std::string name;              // the final name (UTF-8)
  std::int64_t listedSize = -1;  // the size the service listed, -1 when it listed none
  std::string md5;               // the MD5 the service listed, as listed
  std::int64_t size = -1;        // the size the server reported when the download began, -1 unknown
  RangeSet done;
};

// The record, or nothing when the file is missing, unreadable or not a control file of ours (ranges
// outside the size count as not ours, too).
[[nodiscard]] std::optional<ControlRecord> ReadControlFile(const std::filesystem::path& path);

// Replaces the control file atomically: a temporary beside it, under a free name and created new, is
// written, flushed to disk and renamed over it, so a kill at any moment leaves either the old record or the
// new one. False on any error.
[[nodiscard]] bool WriteControlFile(const std::filesystem::path& path, const ControlRecord& record);

}  // namespace corvelle::detail
