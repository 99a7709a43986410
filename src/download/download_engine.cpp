#include "download/download_engine.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <system_error>

#include "download/clean_file_name.h"
#include "download/detail/control_file.h"
#include "download/detail/curl_handles.h"
#include "download/detail/destination.h"
#include "download/detail/durable_claims.h"
#include "download/detail/fetch_loop.h"
#include "download/detail/file_md5.h"
#include "download/detail/finished_mark.h"
#include "download/detail/finished_record.h"
#include "download/detail/job_lock.h"
#include "download/detail/partial_file.h"
#include "download/detail/prefix_digest.h"
#include "download/detail/probe.h"

namespace corvelle {
namespace {

using detail::ControlRecord;
using detail::Destination;
using detail::JobFiles;

constexpr int kMaxConnections = 16;
// Looks at the folder and locks: more rounds than this mean other runs keep taking names under us.
constexpr int kDestinationRounds = 4;

std::string ErrnoText(int error) {
  return std::strerror(error);
}

DownloadResult Ended(DownloadOutcome outcome, std::filesystem::path path, std::string reason = {}) {
  DownloadResult result;
  result.outcome = outcome;
  result.path = std::move(path);
  result.reason = std::move(reason);
  return result;
}

DownloadResult Failed(DownloadFailure failure, std::filesystem::path path, std::string reason) {
  DownloadResult result = Ended(DownloadOutcome::Failed, std::move(path), std::move(reason));
  result.failure = failure;
  return result;
}

// The path when something is there (a symbolic link counts), otherwise empty: a result never names a
// file that does not exist.
std::filesystem::path IfPresent(const std::filesystem::path& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0 ? path : std::filesystem::path();
}

// One run of one job, from the listed name to the file under its final name.
class JobRun {
 public:
  JobRun(const DownloadJob& job, const DownloadEngine::ProgressCallback& progress,
         const std::atomic<bool>& cancelled)
      : job_(job),
        progress_(progress),
        cancelled_(cancelled),
        name_(CleanFileName(job.fileName)),
        listedSize_(job.expectedSize.value_or(-1)),
        maxRetries_(std::clamp(job.maxRetries, 0, DownloadJob::kMaxRetries)),
        headers_(detail::MakeHeaderList(job.headers)) {
    settings_.url = job.url;
    settings_.headers = job.headers;
    settings_.receiveTimeout = std::max(job.receiveTimeout, std::chrono::milliseconds(1));
    settings_.headTimeout = std::max(job.headTimeout, std::chrono::milliseconds(1));
    settings_.rateLimit = job.rateLimit.get();
  }

  DownloadResult Run() {
    if (!detail::CurlReady()) return Failed(DownloadFailure::Setup, {}, "libcurl could not be initialised");
    std::error_code error;
    std::filesystem::create_directories(Folder(), error);
    if (error) return Failed(DownloadFailure::DiskError, {}, "cannot create the folder: " + error.message());

    std::optional<DownloadResult> ended = TakeDestination();
    if (ended) return std::move(*ended);
    if (destination_.record) record_ = std::move(*destination_.record);
    record_.name = name_;
    record_.listedSize = listedSize_;
    record_.md5 = job_.expectedMd5;

    const detail::ProbeResult probe =
        detail::Probe(settings_, headers_.get(), maxRetries_, job_.retryBackoff, cancelled_);
    if (probe.kind == detail::ProbeResult::Kind::Cancelled)
      return Ended(DownloadOutcome::Cancelled, IfPresent(files_.partial));
    if (probe.kind == detail::ProbeResult::Kind::Failed) {
      DownloadResult result = Failed(probe.refused ? DownloadFailure::Refused : DownloadFailure::GaveUp,
                                     IfPresent(files_.partial), probe.reason);
      result.refusedStatus = probe.refusedStatus;
      return result;
    }
    // A server whose file is not the one listed is not worth a single byte of disk.
    if (listedSize_ > 0 && probe.size >= 0 && probe.size != listedSize_) {
      return Failed(DownloadFailure::SizeMismatch, IfPresent(files_.partial),
                    "the server's file has " + std::to_string(probe.size) + " bytes, the share lists " +
                        std::to_string(listedSize_));
    }
    return Fetch(probe);
  }

 private:
  // Where the file goes: the job's folder, and inside it the share's folder the file lies in.
  std::filesystem::path Folder() const {
    return job_.shareFolder.empty() ? job_.folder : job_.folder / job_.shareFolder;
  }

  // Chooses where the job goes and takes the lock there. Ends the run early when the file is there
  // already, when another run holds the lock, or on a failure.
  std::optional<DownloadResult> TakeDestination() {
    for (int round = 0; round < kDestinationRounds; ++round) {
      Destination chosen =
          detail::ChooseDestination(Folder(), name_, listedSize_, job_.expectedMd5, cancelled_);
      if (auto ended = EndedAt(chosen)) return ended;
      int error = 0;
      switch (lock_.Acquire(chosen.files.lock, error)) {
        case detail::JobLock::Result::Busy:
          return Failed(DownloadFailure::AlreadyRunning, {}, "already being downloaded");
        case detail::JobLock::Result::Failed:
          return Failed(DownloadFailure::DiskError, {},
                        "cannot lock " + chosen.files.lock.string() + ": " + ErrnoText(error));
        case detail::JobLock::Result::Held:
          break;
      }
      // Another run may have finished or started under this name between the look and the lock: only
      // what is seen with the lock held counts.
      Destination locked =
          detail::ChooseDestination(Folder(), name_, listedSize_, job_.expectedMd5, cancelled_);
      if (auto ended = EndedAt(locked)) return ended;
      if (locked.files.final == chosen.files.final) {
        destination_ = std::move(locked);
        files_ = destination_.files;
        return std::nullopt;
      }
      lock_.Release();
    }
    return Failed(DownloadFailure::AlreadyRunning, {}, "already being downloaded");
  }

  // The result for a destination that ends the run before any download, or nothing.
  std::optional<DownloadResult> EndedAt(const Destination& destination) const {
    switch (destination.kind) {
      case Destination::Kind::Cancelled:
        return Ended(DownloadOutcome::Cancelled, {});
      case Destination::Kind::Failed:
        return Failed(DownloadFailure::DiskError, {}, destination.reason);
      case Destination::Kind::AlreadyPresent: {
        // Found by its mark alone, a file of a share without a usable MD5 stays "not verified".
        DownloadResult result = Ended(
            detail::IsMd5Hex(job_.expectedMd5) ? DownloadOutcome::Verified : DownloadOutcome::NotVerified,
            destination.files.final);
        result.alreadyPresent = true;
        return result;
      }
      case Destination::Kind::Fresh:
      case Destination::Kind::Resume:
        break;
    }
    return std::nullopt;
  }

  DownloadResult Fetch(const detail::ProbeResult& probe) {
    const bool ranged = probe.ranged && probe.size > 0;
    // A stream without a length must still bring exactly the listed bytes.
    const std::int64_t size = probe.size >= 0 ? probe.size : (listedSize_ > 0 ? listedSize_ : -1);
    // What was fetched before only counts for the same file, and only a server that serves ranges lets
    // a download continue from the middle.
    if (record_.size != size || !ranged || !PartialHoldsSize(size)) record_.done.Clear();
    record_.size = size;
    // The control file goes first, so a partial file never exists without one. It claims nothing new.
    if (!detail::WriteControlFile(files_.control, record_)) {
      return Failed(DownloadFailure::DiskError, IfPresent(files_.partial),
                    "cannot write the control file " + files_.control.string());
    }
    if (const int error = OpenPartial(size); error != 0) {
      return Failed(DownloadFailure::DiskError, IfPresent(files_.partial),
                    "cannot write the partial file: " + ErrnoText(error));
    }
    StartDigest();

    const int connections = ranged ? std::clamp(job_.connections, 1, kMaxConnections) : 1;
    const detail::FetchSetup setup{settings_,
                                   headers_.get(),
                                   file_,
                                   size,
                                   ranged,
                                   connections,
                                   maxRetries_,
                                   job_.retryBackoff,
                                   digest_ ? &*digest_ : nullptr};
    ControlRecord claimed = record_;
    detail::DurableClaims claims(file_, [this, claimed](const detail::RangeSet& done) mutable {
      claimed.done = done;
      return detail::WriteControlFile(files_.control, claimed);
    });
    detail::FetchLoop loop(
        setup, record_.done, cancelled_, [&] { claims.Offer(record_.done); }, progress_);
    const detail::FetchOutcome fetched = loop.Run();
    const bool saved = claims.SaveNow(record_.done);
    DownloadResult result;
    if (fetched.kind == detail::FetchOutcome::Kind::Cancelled) {
      result = Ended(DownloadOutcome::Cancelled, files_.partial);
    } else if (fetched.kind == detail::FetchOutcome::Kind::Failed) {
      result = Failed(fetched.failure, files_.partial, fetched.reason);
      result.refusedStatus = fetched.refusedStatus;
    } else if (!saved) {
      result = Failed(DownloadFailure::DiskError, files_.partial,
                      "cannot write the control file " + files_.control.string());
    } else {
      result = Finish();
    }
    result.bytesFetched = fetched.bytesReceived;
    return result;
  }

  // A partial file of ours always has the full size (it is preallocated); a shorter one lost its data.
  bool PartialHoldsSize(std::int64_t size) const {
    std::error_code error;
    const auto actual = std::filesystem::file_size(files_.partial, error);
    return !error && static_cast<std::int64_t>(actual) >= size;
  }

  int OpenPartial(std::int64_t size) {
    if (const int error = file_.Open(files_.partial); error != 0) return error;
    if (record_.done.Ranges().empty()) {
      if (const int error = file_.Truncate(); error != 0) return error;
    }
    return file_.Preallocate(size);
  }

  // Hashing alongside the download is only a head start: without its thread, the file is read once
  // more at the end.
  void StartDigest() {
    if (!detail::IsMd5Hex(job_.expectedMd5)) return;
    try {
      digest_.emplace(file_);
    } catch (const std::system_error&) {
      digest_.reset();
    }
  }

  // The bytes are all there: flush, verify, mark, name.
  DownloadResult Finish() {
    if (const int error = file_.Sync(); error != 0) {
      return Failed(DownloadFailure::DiskError, files_.partial,
                    "cannot flush the partial file: " + ErrnoText(error));
    }
    // The lock keeps every run of ours out; whoever else moved the partial file away, its bytes are no
    // longer the ones the digest describes.
    if (!file_.IsAt(files_.partial)) {
      return Failed(DownloadFailure::DiskError, IfPresent(files_.partial),
                    "the partial file was moved or replaced during the download");
    }
    const bool verifiable = detail::IsMd5Hex(job_.expectedMd5);
    // The digest read the file back as it grew; it only has the last bytes left to read.
    std::optional<std::string> actual;
    if (digest_) {
      actual = digest_->Finish(record_.done.Total(), cancelled_);
      digest_.reset();
    } else if (verifiable) {
      actual = detail::FileMd5(files_.partial, &cancelled_);
    }
    if (cancelled_.load()) return Ended(DownloadOutcome::Cancelled, files_.partial);
    if (verifiable) {
      if (!actual || actual->empty())
        return Failed(DownloadFailure::DiskError, files_.partial, "cannot read the partial file back");
      if (!detail::SameMd5(*actual, job_.expectedMd5)) {
        // The bytes stay for inspection, but the next run fetches them all again.
        record_.done.Clear();
        (void)detail::WriteControlFile(files_.control, record_);
        return Ended(DownloadOutcome::Mismatch, files_.partial,
                     "MD5 mismatch: listed " + job_.expectedMd5 + ", downloaded file has " + *actual);
      }
    }
    // Without the mark a file of a share that lists no MD5 could not be told from somebody else's.
    const detail::FinishedMark mark{name_, listedSize_, job_.expectedMd5};
    const int marked = detail::MarkFinished(file_, mark);
    if (const int error = file_.Close(); error != 0) {
      return Failed(DownloadFailure::DiskError, files_.partial,
                    "cannot write the partial file: " + ErrnoText(error));
    }
    int error = 0;
    const auto placed = detail::PlaceFinished(files_, name_, error);
    if (!placed)
      return Failed(DownloadFailure::DiskError, files_.partial,
                    "cannot name the finished file: " + ErrnoText(error));
    // Where the file could not carry the mark, a record beside it does; without either, the next run
    // just fetches it again.
    if (marked != 0) (void)detail::WriteFinishedRecord(*placed, mark);
    std::error_code ignored;
    std::filesystem::remove(files_.control, ignored);
    return Ended(verifiable ? DownloadOutcome::Verified : DownloadOutcome::NotVerified, *placed);
  }

  // Released last, after every file of the job is closed.
  detail::JobLock lock_;
  const DownloadJob& job_;
  const DownloadEngine::ProgressCallback& progress_;
  const std::atomic<bool>& cancelled_;
  std::string name_;
  std::int64_t listedSize_;
  int maxRetries_;
  detail::RequestSettings settings_;
  detail::HeaderList headers_;
  Destination destination_;
  JobFiles files_;
  ControlRecord record_;
  detail::PartialFile file_;
  std::optional<detail::PrefixDigest> digest_;  // declared after file_: it reads the file until it ends
};

}  // namespace

DownloadResult DownloadEngine::Run(const DownloadJob& job, const ProgressCallback& progress) {
  DownloadResult result = JobRun(job, progress, cancelled_).Run();
  // A cancel is spent on the run it stopped.
  cancelled_.store(false);
  return result;
}

void DownloadEngine::Cancel() {
  cancelled_.store(true);
}

}  // namespace corvelle
