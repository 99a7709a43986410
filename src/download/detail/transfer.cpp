/*
 * Runs a connection's attempts. Assign sets the bytes, and PrepareAttempt clears the per-attempt
 * state and points libcurl's header and write callbacks at this object. OnHeader and OnBody then
 * act as libcurl delivers data, and Finish turns the flags they leave into an AttemptEnd. OnBody
 * checks the response once, writes straight into the partial file at next_, and pauses under the
 * shared speed limit. ShortenEnd can lower end_ mid-attempt, and OnBody stops there.
 */
#include "download/detail/transfer.h"

#include <algorithm>

#include "download/rate_limit.h"

namespace corvelle::detail {
namespace {

std::size_t HeaderTrampoline(char* data, std::size_t size, std::size_t count, void* self) {
  return static_cast<Transfer*>(self)->OnHeader(data, size * count);
}

std::size_t BodyTrampoline(char* data, std::size_t size, std::size_t count, void* self) {
  return static_cast<Transfer*>(self)->OnBody(data, size * count);
}

}  // namespace

Transfer::Transfer(const RequestSettings& settings, curl_slist* headers, PartialFile& file,
                   std::int64_t fileSize)
    : settings_(settings), headers_(headers), file_(file), fileSize_(fileSize), easy_(curl_easy_init()) {}

void Transfer::Assign(std::int64_t begin, std::int64_t end, bool ranged) {
  begin_ = next_ = begin;
  end_ = end;
  ranged_ = ranged;
}

bool Transfer::PrepareAttempt() {
  if (!easy_) return false;
  // Every option is set afresh below, since the reset drops the last attempt's options.
  curl_easy_reset(easy_.get());
  head_ = ResponseHead(IsHttps(settings_.url));
  checked_ = unfit_ = stoppedAtEnd_ = overrun_ = false;
  hops_ = 0;
  writeError_ = 0;
  // A retry asks only from next_, where the last attempt stopped.
  attemptBegin_ = next_;
  requestedEnd_ = end_;
  lastActivity_ = headSince_ = Clock::now();
  prepaid_ = 0;
  resumeAt_.reset();
  bool ok = SetCommonOptions(easy_.get(), settings_, headers_);
  auto set = [&](CURLoption option, auto value) {
    // After one failure, the && skips the remaining calls.
    ok = ok && curl_easy_setopt(easy_.get(), option, value) == CURLE_OK;
  };
  set(CURLOPT_HEADERFUNCTION, HeaderTrampoline);
  set(CURLOPT_HEADERDATA, this);
  set(CURLOPT_WRITEFUNCTION, BodyTrampoline);
  set(CURLOPT_WRITEDATA, this);
  set(CURLOPT_PRIVATE, this);
  if (ranged_) {
    // Range ends are inclusive: next_ 1048576 and end_ 2097152 give "1048576-2097151".
    rangeText_ = std::to_string(next_) + "-" + std::to_string(end_ - 1);
    set(CURLOPT_RANGE, rangeText_.c_str());
  }
  return ok;
}

std::size_t Transfer::OnHeader(const char* data, std::size_t length) {
  lastActivity_ = Clock::now();
  // Ending the exchange here keeps a downgrading redirect from being followed.
  if (!head_.Feed(std::string_view(data, length))) return 0;
  // A new hop's request has gone out, so the head timer restarts.
  if (head_.HopsCompleted() != hops_) {
    hops_ = head_.HopsCompleted();
    headSince_ = lastActivity_;
  }
  return length;
}

bool Transfer::ResponseFits() const {
  if (!ranged_) return head_.Status() == 200 && attemptBegin_ == 0;
  return head_.Status() == 206 && head_.RangeFirst() == attemptBegin_ && head_.RangeTotal() == fileSize_;
}

std::size_t Transfer::OnBody(const char* data, std::size_t length) {
  lastActivity_ = Clock::now();
  if (!checked_) {
    checked_ = true;
    unfit_ = !ResponseFits();
  }
  // Returning less than `length` makes libcurl end the attempt; Finish tells why from the flags.
  if (unfit_) return 0;
  std::size_t wanted = length;
  // Example: end_ 1000, next_ 900 and a 16384-byte chunk give wanted 100.
  if (end_ >= 0)
    wanted = static_cast<std::size_t>(
        std::clamp<std::int64_t>(end_ - next_, 0, static_cast<std::int64_t>(length)));
  // Paused, libcurl keeps the bytes and hands them over again once the connection goes on.
  if (wanted > 0 && !PaidFor(static_cast<std::int64_t>(wanted))) return CURL_WRITEFUNC_PAUSE;
  if (wanted > 0) {
    writeError_ = file_.Write(next_, data, wanted);
    if (writeError_ != 0) return 0;
    next_ += static_cast<std::int64_t>(wanted);
    bytesWritten_ += static_cast<std::int64_t>(wanted);
  }
  // After work stealing this connection's end lies before the end it asked for: stop there rather than
  // fetch bytes another connection is fetching.
  if (wanted < length && !ranged_) {
    overrun_ = true;
    return 0;
  }
  // Example: a request for 0 to 4 MiB shortened to 2 MiB stops once next_ reaches 2 MiB, even when
  // the chunk ends exactly there.
  if (wanted < length || (end_ >= 0 && next_ == end_ && end_ != requestedEnd_)) {
    stoppedAtEnd_ = true;
    return 0;
  }
  return length;
}

bool Transfer::PaidFor(std::int64_t bytes) {
  if (settings_.rateLimit == nullptr) return true;
  // A paused chunk is booked only once. When libcurl hands it over again, prepaid_ already covers
  // it and is spent without a second claim.
  if (prepaid_ < bytes) {
    const Clock::time_point due = settings_.rateLimit->Claim(bytes - prepaid_);
    prepaid_ = bytes;
    if (due > Clock::now()) {
      resumeAt_ = due;
      return false;
    }
  }
  prepaid_ -= bytes;
  return true;
}

void Transfer::ResumeIfDue(Clock::time_point now) {
  if (!resumeAt_ || now < *resumeAt_) return;
  resumeAt_.reset();
  // The wait was the limit's, so it counts as activity.
  lastActivity_ = now;
  // libcurl may hand the kept bytes over from within this call, and the limit may pause it again.
  (void)curl_easy_pause(easy_.get(), CURLPAUSE_CONT);
}

AttemptEnd Transfer::Finish(CURLcode result) const {
  using Kind = AttemptEnd::Kind;
  // The order sets precedence: local failures and the flags set by OnBody and OnHeader come before
  // result, because their returning 0 makes libcurl end with a write error.
  if (writeError_ != 0) return {Kind::DiskError, "", writeError_};
  if (head_.Downgraded()) return {Kind::Refused, "the server redirected from HTTPS to plain HTTP", 0};
  if (head_.TooLarge()) return {Kind::Retry, "the server's response head is too large", 0};
  if (overrun_) {
    return {Kind::Overrun, "the server sent more than the " + std::to_string(end_) + " bytes the share lists",
            0};
  }
  if (stoppedAtEnd_) return {Kind::Complete, "", 0};
  const long status = head_.Status();
  // Example: 404 is Refused, while 503 or 429 is Retry; a final 1xx is no success either.
  if (status >= 300 || (status != 0 && status < 200)) {
    const std::string reason = "the server answered " + std::to_string(status);
    return {IsRetryableStatus(status) ? Kind::Retry : Kind::Refused, reason, 0, status};
  }
  if (unfit_) {
    return {Kind::Retry,
            ranged_ ? "the server did not send the range asked for" : "the server sent a partial answer", 0};
  }
  if (result != CURLE_OK) return {Kind::Retry, curl_easy_strerror(result), 0};
  if (status == 0) return {Kind::Retry, "no answer from the server", 0};
  if (end_ >= 0 && next_ < end_) return {Kind::Retry, "the connection ended early", 0};
  return {Kind::Complete, "", 0};
}

}  // namespace corvelle::detail
