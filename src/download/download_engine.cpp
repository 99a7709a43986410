#include "download/download_engine.h"

#include <algorithm>
#include <cstring>
#include <system_error>

#include "download/clean_file_name.h"
#include "download/detail/control_file.h"
#include "download/detail/curl_handles.h"
#include "download/detail/destination.h"
#include "download/detail/fetch_loop.h"
#include "download/detail/file_md5.h"
#include "download/detail/partial_file.h"
#include "download/detail/prefix_digest.h"
#include "download/detail/probe.h"

namespace corvelle {
namespace {

using detail::ControlRecord;
using detail::Destination;
using detail::JobFiles;

constexpr int kMaxConnections = 16;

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
        headers_(detail::MakeHeaderList(job.headers)) {
    settings_.url = job.url;
    settings_.headers = job.headers;
    settings_.receiveTimeout = std::max(job.receiveTimeout, std::chrono::milliseconds(1));
    settings_.rateLimit = job.rateLimit.get();
  }

  DownloadResult Run() {
    if (!detail::CurlReady()) return Ended(DownloadOutcome::Failed, {}, "libcurl could not be initialised");
    std::error_code error;
    std::filesystem::create_directories(job_.folder, error);
    if (error) return Ended(DownloadOutcome::Failed, {}, "cannot create the folder: " + error.message());

    Destination destination = detail::ChooseDestination(job_.folder, name_, listedSize_, job_.expectedMd5);
    files_ = destination.files;
    if (destination.kind == Destination::Kind::Failed)
      return Ended(DownloadOutcome::Failed, {}, destination.reason);
    if (destination.kind == Destination::Kind::AlreadyPresent) {
      DownloadResult result = Ended(DownloadOutcome::Verified, files_.final);
      result.alreadyPresent = true;
      return result;
    }
    if (destination.record) record_ = std::move(*destination.record);
    record_.name = name_;
    record_.listedSize = listedSize_;
    record_.md5 = job_.expectedMd5;

    const detail::ProbeResult probe =
        detail::Probe(settings_, headers_.get(), job_.maxRetries, job_.retryBackoff, cancelled_);
    if (probe.kind == detail::ProbeResult::Kind::Cancelled)
      return Ended(DownloadOutcome::Cancelled, files_.partial);
    if (probe.kind == detail::ProbeResult::Kind::Failed) {
      DownloadResult result = Ended(DownloadOutcome::Failed, files_.partial, probe.reason);
      result.refusedStatus = probe.refusedStatus;
      return result;
    }
    return Fetch(probe);
  }

 private:
  DownloadResult Fetch(const detail::ProbeResult& probe) {
    const bool ranged = probe.ranged && probe.size > 0;
    // What was fetched before only counts for the same file, and only a server that serves ranges lets
    // a download continue from the middle.
    if (record_.size != probe.size || !ranged || !PartialHoldsSize(probe.size)) record_.done.Clear();
    record_.size = probe.size;
    // The control file goes first, so a partial file never exists without one.
    if (!detail::WriteControlFile(files_.control, record_)) {
      return Ended(DownloadOutcome::Failed, files_.partial,
                   "cannot write the control file " + files_.control.string());
    }
    if (const int error = OpenPartial(probe.size); error != 0) {
      return Ended(DownloadOutcome::Failed, files_.partial,
                   "cannot write the partial file: " + ErrnoText(error));
    }
    StartDigest();

    const int connections = ranged ? std::clamp(job_.connections, 1, kMaxConnections) : 1;
    const detail::FetchSetup setup{settings_,
                                   headers_.get(),
                                   file_,
                                   probe.size,
                                   ranged,
                                   connections,
                                   std::max(job_.maxRetries, 0),
                                   job_.retryBackoff,
                                   digest_ ? &*digest_ : nullptr};
    detail::FetchLoop loop(
        setup, record_.done, cancelled_, [this] { (void)detail::WriteControlFile(files_.control, record_); },
        progress_);
    const detail::FetchOutcome fetched = loop.Run();
    const bool saved = detail::WriteControlFile(files_.control, record_);
    DownloadResult result;
    if (fetched.kind == detail::FetchOutcome::Kind::Cancelled) {
      result = Ended(DownloadOutcome::Cancelled, files_.partial);
    } else if (fetched.kind == detail::FetchOutcome::Kind::Failed) {
      result = Ended(DownloadOutcome::Failed, files_.partial, fetched.reason);
      result.refusedStatus = fetched.refusedStatus;
    } else if (!saved) {
      result = Ended(DownloadOutcome::Failed, files_.partial,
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

  // The bytes are all there: flush, verify, name.
  DownloadResult Finish() {
    if (const int error = file_.Sync(); error != 0) {
      return Ended(DownloadOutcome::Failed, files_.partial,
                   "cannot flush the partial file: " + ErrnoText(error));
    }
    const bool verifiable = detail::IsMd5Hex(job_.expectedMd5);
    // The digest followed the download; it only has the last bytes left to read.
    std::string actual;
    if (digest_) {
      actual = digest_->Finish(record_.done.Total());
      digest_.reset();
    } else if (verifiable) {
      actual = detail::FileMd5(files_.partial).value_or(std::string());
    }
    if (const int error = file_.Close(); error != 0) {
      return Ended(DownloadOutcome::Failed, files_.partial,
                   "cannot write the partial file: " + ErrnoText(error));
    }
    if (verifiable) {
      if (actual.empty())
        return Ended(DownloadOutcome::Failed, files_.partial, "cannot read the partial file back");
      if (!detail::SameMd5(actual, job_.expectedMd5)) {
        // The bytes stay for inspection, but the next run fetches them all again.
        record_.done.Clear();
        (void)detail::WriteControlFile(files_.control, record_);
        return Ended(DownloadOutcome::Mismatch, files_.partial,
                     "MD5 mismatch: listed " + job_.expectedMd5 + ", downloaded file has " + actual);
      }
    }
    int error = 0;
    const auto placed = detail::PlaceFinished(files_, name_, error);
    if (!placed)
      return Ended(DownloadOutcome::Failed, files_.partial,
                   "cannot name the finished file: " + ErrnoText(error));
    std::error_code ignored;
    std::filesystem::remove(files_.control, ignored);
    return Ended(verifiable ? DownloadOutcome::Verified : DownloadOutcome::NotVerified, *placed);
  }

  const DownloadJob& job_;
  const DownloadEngine::ProgressCallback& progress_;
  const std::atomic<bool>& cancelled_;
  std::string name_;
  std::int64_t listedSize_;
  detail::RequestSettings settings_;
  detail::HeaderList headers_;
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
