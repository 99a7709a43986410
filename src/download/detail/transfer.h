#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "download/detail/curl_handles.h"
#include "download/detail/partial_file.h"
#include "download/detail/response_head.h"

namespace corvelle::detail {

// How one attempt of a connection ended.
struct AttemptEnd {
  enum class Kind {
    Complete,   // every byte of the assignment is written
    Retry,      // a reset, an early end, a stall, a server error: ask again later
    DiskError,  // writing failed; `error` is the errno
    Refused,    // the server refused for good (404, 403, ...) or redirected from HTTPS to HTTP
    Overrun,    // a stream went on past the size it must have
  };
  Kind kind = Kind::Complete;
  std::string reason;
  int error = 0;
  long status = 0;  // the HTTP status of a Refused attempt
};

// One connection of a job: an easy handle that fetches an assignment of bytes [Next(), End()) and writes
// them straight into the partial file from libcurl's write callback, so no body is ever buffered beyond
// libcurl's own receive buffer. Reused for assignment after assignment.
class Transfer {
 public:
  using Clock = std::chrono::steady_clock;

  Transfer(const RequestSettings& settings, curl_slist* headers, PartialFile& file, std::int64_t fileSize);
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  // Takes bytes [begin, end) (end -1: up to the end of the stream). A ranged assignment asks for exactly
  // those bytes and insists on a 206 with the matching Content-Range; an unranged one takes a 200, and
  // a byte past its end is an overrun.
  void Assign(std::int64_t begin, std::int64_t end, bool ranged);
  // Prepares the easy handle for the next attempt at the rest of the assignment. False when libcurl
  // refused an option.
  [[nodiscard]] bool PrepareAttempt();
  // The handle to add to the multi handle once prepared; null when libcurl could not make one.
  [[nodiscard]] CURL* Easy() const { return easy_.get(); }
  // Classifies the attempt libcurl ended with `result`.
  [[nodiscard]] AttemptEnd Finish(CURLcode result) const;

  [[nodiscard]] std::int64_t Begin() const { return begin_; }
  [[nodiscard]] std::int64_t Next() const { return next_; }
  [[nodiscard]] std::int64_t End() const { return end_; }
  // Work stealing: another connection takes [end, old end); this one stops at `end`.
  void ShortenEnd(std::int64_t end) { end_ = end; }
  // The bytes of [Begin(), Next()) are written; the assignment now starts at Next().
  void Rebase() { begin_ = next_; }
  // Restarts an unranged stream from byte 0.
  void Restart() { begin_ = next_ = 0; }
  // A connection held back by the speed limit counts as active until it may go on.
  [[nodiscard]] Clock::time_point LastActivity() const {
    return resumeAt_ ? std::max(lastActivity_, *resumeAt_) : lastActivity_;
  }
  // When a connection held back by the speed limit may go on; nothing when it is not held back.
  [[nodiscard]] std::optional<Clock::time_point> ResumeAt() const { return resumeAt_; }
  // Lets a held-back connection go on once its bytes are paid for.
  void ResumeIfDue(Clock::time_point now);
  // True when the response head the attempt waits for is not complete `limit` after its request went
  // out (a redirect's request goes out when the head before it ends).
  [[nodiscard]] bool HeadOverdue(Clock::time_point now, std::chrono::milliseconds limit) const {
    return !head_.Complete() && now - headSince_ > limit;
  }
  // Body bytes written by this connection since it was made.
  [[nodiscard]] std::int64_t BytesWritten() const { return bytesWritten_; }
  // Bytes the current attempt wrote.
  [[nodiscard]] std::int64_t AttemptBytes() const { return next_ - attemptBegin_; }

  // Called by the libcurl callbacks only.
  std::size_t OnHeader(const char* data, std::size_t length);
  std::size_t OnBody(const char* data, std::size_t length);

 private:
  [[nodiscard]] bool ResponseFits() const;
  // Whether `bytes` received may be written now under the speed limit; when not, the connection is
  // paused until they are paid for.
  [[nodiscard]] bool PaidFor(std::int64_t bytes);

  const RequestSettings& settings_;
  curl_slist* headers_;
  PartialFile& file_;
  std::int64_t fileSize_;
  EasyHandle easy_;
  std::string rangeText_;

  bool ranged_ = false;
  std::int64_t begin_ = 0;
  std::int64_t next_ = 0;
  std::int64_t end_ = -1;
  std::int64_t attemptBegin_ = 0;
  std::int64_t requestedEnd_ = -1;

  ResponseHead head_;
  bool checked_ = false;
  bool unfit_ = false;
  bool stoppedAtEnd_ = false;
  bool overrun_ = false;
  int hops_ = 0;
  Clock::time_point headSince_ = Clock::now();
  int writeError_ = 0;
  Clock::time_point lastActivity_ = Clock::now();
  std::int64_t prepaid_ = 0;                   // bytes booked with the speed limit and not yet written
  std::optional<Clock::time_point> resumeAt_;  // while paused by the speed limit
  std::int64_t bytesWritten_ = 0;
};

}  // namespace corvelle::detail
