#pragma once

#include <atomic>
#include <functional>

#include "download/download_job.h"

namespace corvelle {

// Fetches one job over several connections driven by the calling thread: probe, segmented or single
// stream download into a partial file, resume from its control file, verify, then the rename to the
// final name. Cancel() may be called from any thread.
class DownloadEngine {
 public:
  using ProgressCallback = std::function<void(const DownloadProgress&)>;

  DownloadEngine() = default;
  DownloadEngine(const DownloadEngine&) = delete;
  DownloadEngine& operator=(const DownloadEngine&) = delete;

  // Runs the job to its end; `progress` is called on this thread a few times a second at most.
  [[nodiscard]] DownloadResult Run(const DownloadJob& job, const ProgressCallback& progress = {});
  // Makes a running (or the next) Run stop within a second, leaving a resumable partial file.
  void Cancel();

 private:
  std::atomic<bool> cancelled_{false};
};

}  // namespace corvelle
