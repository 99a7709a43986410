#pragma once

#include <QString>

#include "download/download_job.h"
#include "resolver/share_records.h"
#include "text/text_types.h"

namespace corvelle {

// How a row of the list stands. A row is Resolved until its file is asked for; the other states follow
// its download or its hand-off to aria2.
enum class RowState {
  Resolved,        // nothing asked yet
  Queued,          // waiting for its turn to download
  Downloading,     // with progress and rate
  Paused,          // stopped by the user or by the program's end; the partial file is kept
  Verified,        // complete, and its MD5 is the listed one
  DoneUnverified,  // complete, with no usable MD5 listed to check it against
  Mismatch,        // complete, but its MD5 is not the listed one
  Failed,          // the reason says why
  Renewing,        // its link expired; the share is being resolved again for a new one
  Handing,         // being handed to aria2
  Handed,          // aria2 took it; the GID says under which name
  HandoffFailed,   // aria2 did not take it; the reason says why
};

// Which file of which share a row is: the share's id and the file's id within it.
[[nodiscard]] QString FileKey(const Text& shareid, const Text& fileId);

// Identifies a row for as long as it lives, whatever rows are removed before it.
using RowId = int;

// One row of the list: the resolved file, where it came from, and how its download stands.
struct ResultRow {
  RowId id = 0;  // given by the list
  FileEntry entry;
  QString fileKey;  // which file of which share it is (share id and file id); empty when not known
  Text shareLink;   // the share the file was resolved from, to resolve it again when its link expires
  Text password;    // the share's password, when one was used
  RowState state = RowState::Resolved;
  DownloadProgress progress;  // while Downloading, and the bytes done of a Paused row
  QString reason;             // why a row Failed, in the user's words
  QString detail;             // the engine's own words for it, for the tooltip
  QString folder;             // where its download goes; empty until one was asked for
  QString savedPath;          // the final file, or the partial file of an unfinished download
  QString gid;                // aria2's name for a Handed row
};

}  // namespace corvelle
