/*
 * Turns a resolved file into a Delivery, either by running it through a DownloadEngine or by
 * handing it to an aria2 client. DownloadFile builds one job from the file and runs it. While
 * settings.renew is set and WorthRenewing agrees, it asks for a fresh entry and runs the same job
 * again over the new link. The progress callback sets a shared flag, so a closing line end is
 * written only after a line was drawn. The engine's outcome is then mapped onto a Delivery, and a
 * message names the partial file only when something exists at that path.
 */
#include "file_delivery.h"

#include <sys/stat.h>

#include "download/clean_file_name.h"
#include "download/download_engine.h"
#include "download/link_expiry.h"
#include "download/shared_file_job.h"
#include "progress_line.h"

namespace corvelle {
namespace {

// Erases what is left of a longer line drawn before.
constexpr char kClearToLineEnd[] = "\x1b[K";

// Builds a Delivery that is not ok. The reason stays None unless the caller passes the engine's
// failure, and only the DownloadFailed path below does that.
Delivery Failed(DeliveryFailure failed, std::string why, DownloadFailure reason = DownloadFailure::None) {
  Delivery delivery;
  delivery.failed = failed;
  delivery.failure = std::move(why);
  delivery.reason = reason;
  return delivery;
}

// A message names a file only when there is one.
bool Exists(const std::filesystem::path& path) {
  struct stat status {};
  // lstat is used, so a dangling symlink still counts as present. An empty path is never looked
  // up.
  return !path.empty() && ::lstat(path.c_str(), &status) == 0;
}

}  // namespace

Delivery DownloadFile(const FileEntry& file, const std::filesystem::path& folder, int connections,
                      std::ostream* progress, DownloadEngine& engine, const DownloadSettings& settings) {
  DownloadJob job = JobForSharedFile(file);
  job.folder = folder;
  job.connections = connections;
  job.rateLimit = settings.rateLimit;
  // The listed name may carry control characters; the cleaned one is safe to show on a terminal.
  const std::string shownName = CleanFileName(file.file_name);
  bool drawn = false;
  DownloadEngine::ProgressCallback report;
  if (progress != nullptr) {
    // The callback captures shownName and drawn by reference and serves every run in the renewal
    // loop, so drawn ends up true if any run drew a line. The '\r' returns to the line start, and
    // kClearToLineEnd wipes what a longer earlier line left behind.
    report = [&](const DownloadProgress& now) {
      *progress << '\r' << ProgressLine(shownName, now) << kClearToLineEnd << std::flush;
      drawn = true;
    };
  }
  DownloadResult result = engine.Run(job, report);
  // The same file over a fresh link, from where the expired one stopped.
  for (bool fresh = false; settings.renew && WorthRenewing(result, fresh); fresh = true) {
    const std::optional<FileEntry> renewed = settings.renew();
    // An entry with another name or size is taken as a different file, and the last result stands.
    if (!renewed || renewed->file_name != file.file_name || renewed->size != file.size) break;
    // Only the URL is replaced; the folder, connections and rate limit of the first run stay the
    // same.
    job.url = renewed->dlink;
    result = engine.Run(job, report);
  }
  if (drawn) *progress << '\n' << std::flush;

  switch (result.outcome) {
    case DownloadOutcome::Verified:
    case DownloadOutcome::NotVerified: {
      Delivery delivery;
      delivery.ok = true;
      delivery.path = result.path.string();
      // NotVerified still counts as ok; the verified field tells the two outcomes apart.
      delivery.verified = result.outcome == DownloadOutcome::Verified;
      return delivery;
    }
    case DownloadOutcome::Cancelled:
      if (!Exists(result.path)) return Failed(DeliveryFailure::Cancelled, "download cancelled");
      return Failed(DeliveryFailure::Cancelled, "download cancelled; the partial file " +
                                                    result.path.string() + " resumes on the next run");
    case DownloadOutcome::Mismatch:
      return Failed(DeliveryFailure::VerificationFailed,
                    "verification failed: " + result.reason + " (kept as " + result.path.string() + ")");
    case DownloadOutcome::Failed:
      // Leaves the switch to reach the shared download-failure path below, the only path that
      // passes the engine's failure reason on.
      break;
  }
  std::string why = "download failed: " + result.reason;
  if (Exists(result.path)) why += " (partial file kept: " + result.path.string() + ")";
  return Failed(DeliveryFailure::DownloadFailed, std::move(why), result.failure);
}

Delivery HandToAria2(const FileEntry& file, const Aria2Client& aria2) {
  const Aria2Result handed = aria2.AddUri(JobForSharedFile(file));
  if (!handed.ok) return Failed(DeliveryFailure::Aria2Failed, "aria2 hand-off failed: " + handed.error);
  Delivery delivery;
  delivery.ok = true;
  delivery.gid = handed.gid;
  return delivery;
}

}  // namespace corvelle
