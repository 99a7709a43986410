#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "download/detail/curl_handles.h"
#include "download/detail/partial_file.h"
#include "download/detail/prefix_digest.h"
#include "download/detail/range_set.h"
#include "download/detail/rate_meter.h"
#include "download/detail/transfer.h"
#include "download/download_job.h"

namespace corvelle::detail {

struct FetchSetup {
  const RequestSettings& settings;
  curl_slist* headers;
  PartialFile& file;
  std::int64_t size;  // -1: unknown; for a stream, the size it must have (the server's or the listed)
  bool ranged;        // byte ranges served: segments over several connections
  int connections;
  int maxRetries;  // failed attempts in a row on one piece, beyond the first
  std::chrono::milliseconds retryBackoff;
  PrefixDigest* digest;  // null when nothing is to be verified
};

struct FetchOutcome {
  enum class Kind { Complete, Failed, Cancelled };
  Kind kind = Kind::Failed;
  DownloadFailure failure = DownloadFailure::None;  // when Failed
  std::string reason;
  std::int64_t bytesReceived = 0;
  long refusedStatus = 0;  // the HTTP status the server refused a piece with for good; 0 otherwise
};

// Fetches the bytes of a file that `done` does not cover over up to setup.connections connections, all
// driven by the calling thread through one libcurl multi handle. Each connection works through its own
// segment; one that finishes takes an unstarted piece or half of the largest remainder of another.
// A failed attempt is retried after a back-off, a bounded number of times in a row: only an attempt
// that brought bytes that stay (a ranged one; a stream starts over) is progress. A write error, a
// refusal or a stream longer than its size ends all at once. `done` grows as bytes are written; `persist` is
// called about once a second so the control file can follow, `progress` at most four times a second. The
// digest learns how far the file's finished prefix reaches after every network event.
class FetchLoop {
 public:
  using Persist = std::function<void()>;
  using Progress = std::function<void(const DownloadProgress&)>;

  FetchLoop(const FetchSetup& setup, RangeSet& done, const std::atomic<bool>& cancelled, Persist persist,
            Progress progress);
  ~FetchLoop();
  FetchLoop(const FetchLoop&) = delete;
  FetchLoop& operator=(const FetchLoop&) = delete;

  [[nodiscard]] FetchOutcome Run();

 private:
  using Clock = std::chrono::steady_clock;

  struct Slot {
    std::unique_ptr<Transfer> transfer;
    bool busy = false;     // holds an assignment
    bool running = false;  // its attempt is in the multi handle
    int retries = 0;
    Clock::time_point retryAt;
  };

  [[nodiscard]] bool Plan();
  [[nodiscard]] bool StartDueAttempts();
  void CollectFinished();
  void CheckStalls();
  void EndAttempt(Slot& slot, const AttemptEnd& end);
  void Fail(DownloadFailure failure, std::string reason, long refusedStatus = 0);
  void AssignIdleSlots();
  [[nodiscard]] bool TakeWork(Slot& slot);
  void FoldWritten();
  void AdvanceDigest();
  void Report(Clock::time_point now);
  void StopAll();
  [[nodiscard]] bool AllDone() const;
  void ResumeHeldBack();  // lets connections the speed limit paused go on once their bytes are paid for
  [[nodiscard]] long PollMilliseconds(Clock::time_point now) const;
  [[nodiscard]] int Running() const;
  [[nodiscard]] std::int64_t BytesReceived() const;

  FetchSetup setup_;
  RangeSet& done_;
  const std::atomic<bool>& cancelled_;
  Persist persist_;
  Progress progress_;
  MultiHandle multi_;
  std::vector<Slot> slots_;
  std::deque<ByteRange> pending_;
  RateMeter meter_;
  bool failed_ = false;
  DownloadFailure failure_ = DownloadFailure::None;
  std::string reason_;
  long refusedStatus_ = 0;
};

}  // namespace corvelle::detail
