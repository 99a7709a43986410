#pragma once

#include "download/download_job.h"

namespace corvelle {

// The storage no longer honours the job's link: it refused the file with 403 or 410. A share's
// download links expire; a new resolution of the share gives a link that does, and the download
// continues over it from where it stopped.
[[nodiscard]] inline bool LinkExpired(const DownloadResult& result) {
  return result.outcome == DownloadOutcome::Failed &&
         (result.refusedStatus == 403 || result.refusedStatus == 410);
}

// Whether a download that ended as `result` should be tried again over a renewed link. A link fresh
// from a renewal that is refused before it gave a single byte is not expired but refused: renewing
// again would go round in circles.
[[nodiscard]] inline bool WorthRenewing(const DownloadResult& result, bool linkIsFresh) {
  return LinkExpired(result) && !(linkIsFresh && result.bytesFetched == 0);
}

}  // namespace corvelle
