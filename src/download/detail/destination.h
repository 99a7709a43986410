#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "download/detail/control_file.h"

namespace corvelle::detail {

// The three files of one download: the final name, the partial file the bytes go into until the
// download is complete and verified ("<final>.part") and its control file ("<final>.part.json").
struct JobFiles {
  std::string name;  // the final file name (UTF-8)
  std::filesystem::path final;
  std::filesystem::path partial;
  std::filesystem::path control;
  std::filesystem::path lock;  // "<final>.part.lock": see JobLock
};

[[nodiscard]] JobFiles FilesFor(const std::filesystem::path& folder, const std::string& name);

// Where a job goes. Candidates are the clean name, then "name (1).ext", "name (2).ext", ...; the first
// that is one of these wins:
//   AlreadyPresent  a file under the candidate name is this job's: this engine finished it for the
//                   same job (its mark), or it has the listed size and MD5 (nothing to fetch);
//   Resume          a control file there belongs to this job (same name, listed size and MD5);
//   Fresh           nothing of that name exists: no file, no partial, no control file.
// Any other candidate is somebody else's file or another job's partial and is left alone.
struct Destination {
  enum class Kind { Fresh, Resume, AlreadyPresent, Failed, Cancelled };
  Kind kind = Kind::Failed;
  JobFiles files;
  std::optional<ControlRecord> record;  // for Resume
  std::string reason;                   // for Failed
};

// Checking a file of the listed size reads it whole; `cancelled` stops that within a fraction of a
// second.
[[nodiscard]] Destination ChooseDestination(const std::filesystem::path& folder, const std::string& name,
                                            std::int64_t listedSize, const std::string& md5,
                                            const std::atomic<bool>& cancelled);

// Gives the finished partial file its final name without ever replacing a file: when something
// appeared under the chosen name meanwhile, the next free numbered name is taken. Flushes the folder so
// the rename itself is on disk. Answers the final path, or nothing with `error` set to the errno.
[[nodiscard]] std::optional<std::filesystem::path> PlaceFinished(const JobFiles& files,
                                                                 const std::string& baseName, int& error);

}  // namespace corvelle::detail
