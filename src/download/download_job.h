#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "text/text_types.h"

namespace corvelle {

class RateLimit;

// One file to fetch: where it comes from, where it goes and what it must turn out to be.
struct DownloadJob {
  std::string url;
  // Whole header lines ("Name: value") sent with every request of the job, redirected ones included;
  // the service's storage hosts refuse a request without the browser's User-Agent.
  std::vector<std::string> headers;
  std::filesystem::path folder;  // created when missing
  // UTF-8, cleaned (see CleanShareFolder): the folder of a share the file lies in, recreated below
  // `folder` (and below aria2's own folder). Empty for a file at the share's top level.
  std::string shareFolder;
  Text fileName;  // as the service listed it: code page 936, hostile until cleaned
  std::optional<std::int64_t> expectedSize;
  std::string expectedMd5;  // verified only when it is 32 hexadecimal digits
  int connections = 8;      // 1 to 16
  // Shared with other jobs that are to stay under one speed limit together; none when empty.
  std::shared_ptr<RateLimit> rateLimit;

  // Fault handling; tests shorten them.
  std::chrono::milliseconds receiveTimeout{std::chrono::seconds(30)};  // a stall: no byte for this long
  // The response head of every request must be complete this long after the request went out, however
  // slowly its lines trickle in.
  std::chrono::milliseconds headTimeout{std::chrono::seconds(30)};
  // Failed attempts in a row on one piece before the job gives up: at most kMaxRetries.
  int maxRetries = 5;
  std::chrono::milliseconds retryBackoff{500};  // doubled on each retry

  static constexpr int kMaxRetries = 7;
};

// How a job ended.
enum class DownloadOutcome {
  Verified,     // complete, and its MD5 matched the listed one
  NotVerified,  // complete, but no usable MD5 was listed
  Mismatch,     // complete, but its MD5 is not the listed one: the bytes stay under the partial name,
                // and the next run fetches them all again
  Failed,       // the reason says why; a partial file is kept for the next run
  Cancelled,    // stopped on request; the partial file resumes on the next run
};

// Why a job Failed, for front ends that word it their own way; `reason` says it in English.
enum class DownloadFailure {
  None,            // the job did not fail
  AlreadyRunning,  // another run (of this or another process) is downloading the same file
  SizeMismatch,    // the server's file is not the size the share lists, or the stream went past it
  Refused,         // the server refused the file (404, 403, ...) or redirected to plain HTTP
  GaveUp,          // too many failed attempts in a row
  DiskError,       // the folder, the partial file or the control file could not be written
  Setup,           // libcurl could not be set up
};

struct DownloadResult {
  DownloadOutcome outcome = DownloadOutcome::Failed;
  DownloadFailure failure = DownloadFailure::None;  // when Failed
  // The final file, or the partial file when it did not finish and exists; empty when there is none.
  std::filesystem::path path;
  std::string reason;             // UTF-8, empty on success
  bool alreadyPresent = false;    // a file with the listed size and MD5 was there already: nothing fetched
  std::int64_t bytesFetched = 0;  // body bytes received by this run
  // The HTTP status the server refused the file with for good (403, 404, 410...); 0 otherwise. A 403 or
  // 410 from a link that worked before says the link has expired.
  long refusedStatus = 0;
};

// A snapshot for progress displays.
struct DownloadProgress {
  std::int64_t bytesDone = 0;
  std::int64_t bytesTotal = -1;  // -1: not known
  double bytesPerSecond = 0;     // smoothed
  double secondsLeft = -1;       // -1: not known
  int activeConnections = 0;
};

}  // namespace corvelle
