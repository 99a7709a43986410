/*
 * Runs the whole download on the calling thread. Plan turns the bytes `done` lacks into pending
 * pieces and makes one Transfer per slot. Each turn of Run's loop then starts attempts whose
 * back-off has passed, lets libcurl move data, ends finished or stalled attempts through
 * EndAttempt, and gives idle slots new work. A slot is busy while it holds an assignment and
 * running while its easy handle sits in the multi handle. FoldWritten moves each busy transfer's
 * written span into `done`, so that persist, progress and the digest see every byte written so
 * far.
 */
#include "download/detail/fetch_loop.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "download/detail/retry_delay.h"
#include "download/detail/segment_split.h"

namespace corvelle::detail {
namespace {

using namespace std::chrono_literals;

// The longest the loop sleeps in libcurl: a cancel is seen within this.
constexpr auto kPollInterval = 100ms;
// Progress callbacks and rate-meter samples come no more often than this.
constexpr auto kProgressInterval = 250ms;
// The control file follows the download at least once a second, and more often on a slow link when a
// sixteenth of the file arrived sooner, so a kill costs little more than that sixteenth to fetch again.
constexpr auto kPersistInterval = 1s;
// For a 160 MiB file, a persist follows every 10 MiB received, but never sooner than this after
// the last one.
constexpr auto kMinPersistInterval = 250ms;
constexpr std::int64_t kPersistFraction = 16;
// Written bytes are handed to the disk in steps of this size while the download runs, so that the flush
// before the final rename finds little left to write.
constexpr std::int64_t kWritebackStep = std::int64_t{8} << 20;

}  // namespace

FetchLoop::FetchLoop(const FetchSetup& setup, RangeSet& done, const std::atomic<bool>& cancelled,
                     Persist persist, Progress progress)
    : setup_(setup),
      done_(done),
      cancelled_(cancelled),
      persist_(std::move(persist)),
      progress_(std::move(progress)),
      multi_(curl_multi_init()),
      meter_(Clock::now()) {}

// Takes every easy handle out of the multi handle first, because slots_ and their transfers are
// destroyed before multi_.
FetchLoop::~FetchLoop() {
  StopAll();
}

FetchOutcome FetchLoop::Run() {
  // Plan fails only when a Transfer got no easy handle.
  if (!multi_ || !Plan()) {
    return {FetchOutcome::Kind::Failed, DownloadFailure::Setup, "libcurl could not be set up", 0};
  }
  auto lastProgress = Clock::now();
  auto lastPersist = lastProgress;
  std::int64_t persistedBytes = 0;
  std::int64_t writebackBytes = 0;
  while (!failed_ && !AllDone()) {
    // Folding first lets the caller persist every byte written before the cancel.
    if (cancelled_.load()) {
      StopAll();
      FoldWritten();
      return {FetchOutcome::Kind::Cancelled, DownloadFailure::None, "", BytesReceived()};
    }
    // A false here has already set failed_, so the loop ends with that failure.
    if (!StartDueAttempts()) break;
    ResumeHeldBack();
    int stillRunning = 0;
    if (curl_multi_perform(multi_.get(), &stillRunning) != CURLM_OK) {
      Fail(DownloadFailure::Setup, "libcurl failed");
      break;
    }
    // Finished attempts come first, so that AssignIdleSlots in the same turn can hand work to the
    // slots they freed.
    CollectFinished();
    CheckStalls();
    AssignIdleSlots();
    AdvanceDigest();
    const auto now = Clock::now();
    if (now - lastProgress >= kProgressInterval) {
      Report(now);
      lastProgress = now;
    }
    const std::int64_t received = BytesReceived();
    // With an unknown size (-1), only the once-a-second rule applies.
    const bool sizeable = setup_.size > 0 && received - persistedBytes >= setup_.size / kPersistFraction;
    if (now - lastPersist >= kPersistInterval || (sizeable && now - lastPersist >= kMinPersistInterval)) {
      FoldWritten();
      persist_();
      lastPersist = now;
      persistedBytes = received;
    }
    // Counted from BytesReceived: every 8 MiB received, the written data is handed on to the disk.
    if (received - writebackBytes >= kWritebackStep) {
      setup_.file.StartWriteback();
      writebackBytes = received;
    }
    // The poll wakes for network activity or after PollMilliseconds, whichever comes first.
    if (!failed_ && !AllDone()) {
      (void)curl_multi_poll(multi_.get(), nullptr, 0, static_cast<int>(PollMilliseconds(now)), nullptr);
    }
  }
  StopAll();
  FoldWritten();
  Report(Clock::now());
  if (failed_) return {FetchOutcome::Kind::Failed, failure_, reason_, BytesReceived(), refusedStatus_};
  return {FetchOutcome::Kind::Complete, DownloadFailure::None, "", BytesReceived()};
}

bool FetchLoop::Plan() {
  (void)curl_multi_setopt(multi_.get(), CURLMOPT_PIPELINING, CURLPIPE_NOTHING);
  std::vector<ByteRange> pieces;
  int connections = 1;
  if (setup_.ranged) {
    // Connections are capped by the number of pieces: asking for 8 with only 3 pieces missing
    // makes 3 slots.
    pieces = InitialPieces(done_.Missing(setup_.size), setup_.connections);
    connections = std::min(setup_.connections, static_cast<int>(pieces.size()));
  } else {
    // A stream can only be taken from its start.
    done_.Clear();
    // A stream of size 0 needs no connection at all, so AllDone holds at once.
    if (setup_.size != 0) pieces.push_back({0, setup_.size});
    connections = pieces.empty() ? 0 : 1;
  }
  pending_.assign(pieces.begin(), pieces.end());
  for (int i = 0; i < connections; ++i) {
    Slot slot;
    slot.transfer = std::make_unique<Transfer>(setup_.settings, setup_.headers, setup_.file, setup_.size);
    if (slot.transfer->Easy() == nullptr) return false;
    slots_.push_back(std::move(slot));
  }
  AssignIdleSlots();
  return true;
}

bool FetchLoop::StartDueAttempts() {
  const auto now = Clock::now();
  for (auto& slot : slots_) {
    // Only slots that hold work, are not in the multi handle and are past their back-off start an
    // attempt.
    if (!slot.busy || slot.running || slot.retryAt > now) continue;
    if (!slot.transfer->PrepareAttempt() ||
        curl_multi_add_handle(multi_.get(), slot.transfer->Easy()) != CURLM_OK) {
      Fail(DownloadFailure::Setup, "libcurl could not be set up");
      return false;
    }
    slot.running = true;
  }
  return true;
}

void FetchLoop::CollectFinished() {
  int queued = 0;
  // A message whose handle belongs to no running slot is skipped; CheckStalls may already have
  // removed that handle.
  while (CURLMsg* message = curl_multi_info_read(multi_.get(), &queued)) {
    if (message->msg != CURLMSG_DONE) continue;
    const auto slot = std::find_if(slots_.begin(), slots_.end(), [&](const Slot& s) {
      return s.running && s.transfer->Easy() == message->easy_handle;
    });
    if (slot == slots_.end()) continue;
    const CURLcode result = message->data.result;
    EndAttempt(*slot, slot->transfer->Finish(result));
  }
}

void FetchLoop::CheckStalls() {
  const auto now = Clock::now();
  for (auto& slot : slots_) {
    if (!slot.running) continue;
    char reason[80];
    // The head limit is checked before the data limit, so a slow head is reported as such.
    if (slot.transfer->HeadOverdue(now, setup_.settings.headTimeout)) {
      // However slowly its lines trickle in, a head has its limit from the moment the request went out.
      const auto seconds = std::chrono::duration<double>(setup_.settings.headTimeout).count();
      // snprintf cuts a reason longer than the 80-byte buffer.
      std::snprintf(reason, sizeof reason, "no complete response head within %.1f s", seconds);
      EndAttempt(slot, {AttemptEnd::Kind::Retry, reason, 0});
    } else if (now - slot.transfer->LastActivity() > setup_.settings.receiveTimeout) {
      const auto seconds = std::chrono::duration<double>(setup_.settings.receiveTimeout).count();
      std::snprintf(reason, sizeof reason, "no data for %.1f s", seconds);
      EndAttempt(slot, {AttemptEnd::Kind::Retry, reason, 0});
    }
  }
}

void FetchLoop::EndAttempt(Slot& slot, const AttemptEnd& end) {
  Transfer& transfer = *slot.transfer;
  (void)curl_multi_remove_handle(multi_.get(), transfer.Easy());
  slot.running = false;
  // The attempt's bytes go into done_ before Rebase, whatever the outcome, so a failed ranged
  // attempt keeps what it wrote.
  done_.Add({transfer.Begin(), transfer.Next()});
  transfer.Rebase();
  switch (end.kind) {
    case AttemptEnd::Kind::Complete:
      slot.busy = false;
      slot.retries = 0;
      return;
    case AttemptEnd::Kind::DiskError:
      Fail(DownloadFailure::DiskError,
           "cannot write the partial file: " + std::string(std::strerror(end.error)));
      return;
    case AttemptEnd::Kind::Refused:
      Fail(DownloadFailure::Refused, end.reason, end.status);
      return;
    case AttemptEnd::Kind::Overrun:
      Fail(DownloadFailure::SizeMismatch, end.reason);
      return;
    case AttemptEnd::Kind::Retry:
      break;
  }
  // An attempt that brought bytes that stay was progress: only failures in a row count against the
  // limit. A stream starts over from its first byte, so what it brought does not stay.
  const bool progress = setup_.ranged && transfer.AttemptBytes() > 0;
  // Set to 1 rather than 0 because this attempt failed too. With maxRetries 3, a fourth failure in
  // a row gives up.
  slot.retries = progress ? 1 : slot.retries + 1;
  if (slot.retries > setup_.maxRetries) {
    Fail(DownloadFailure::GaveUp,
         end.reason + " (gave up after " + std::to_string(slot.retries) + " failed attempts in a row)");
    return;
  }
  // A stream keeps nothing: done_, the transfer, the digest and, for an unknown length, the file
  // all start over.
  if (!setup_.ranged) {
    done_.Clear();
    transfer.Restart();
    if (setup_.digest != nullptr) setup_.digest->Reset();
    // A stream of unknown length starts an empty file again, so no stale tail outlives it.
    if (const int error = setup_.size < 0 ? setup_.file.Truncate() : 0; error != 0) {
      Fail(DownloadFailure::DiskError, "cannot write the partial file: " + std::string(std::strerror(error)));
      return;
    }
  }
  slot.retryAt = Clock::now() + RetryDelay(setup_.retryBackoff, slot.retries);
}

void FetchLoop::Fail(DownloadFailure failure, std::string reason, long refusedStatus) {
  // The first failure wins; later ones keep its kind and reason.
  if (failed_) return;
  failed_ = true;
  failure_ = failure;
  reason_ = std::move(reason);
  refusedStatus_ = refusedStatus;
}

void FetchLoop::AssignIdleSlots() {
  for (auto& slot : slots_) {
    // Once failed, no slot takes new work.
    if (!slot.busy && !failed_) slot.busy = TakeWork(slot);
  }
}

bool FetchLoop::TakeWork(Slot& slot) {
  if (!pending_.empty()) {
    const ByteRange piece = pending_.front();
    pending_.pop_front();
    slot.transfer->Assign(piece.begin, piece.end, setup_.ranged);
    slot.retries = 0;
    slot.retryAt = Clock::now();
    return true;
  }
  if (!setup_.ranged) return false;
  std::vector<ByteRange> remainders;
  // Idle slots add empty ranges so that indices match slots_; the slot asking is idle, so it is
  // never chosen as the victim.
  for (const auto& other : slots_) {
    remainders.push_back(other.busy ? ByteRange{other.transfer->Next(), other.transfer->End()} : ByteRange{});
  }
  const auto victim = LargestSplittable(remainders);
  if (!victim) return false;
  const ByteRange remainder = remainders[*victim];
  const std::int64_t middle = SplitPoint(remainder);
  // The victim keeps the bytes before `middle`, and the taker fetches from `middle` to the
  // victim's old end.
  slots_[*victim].transfer->ShortenEnd(middle);
  slot.transfer->Assign(middle, remainder.end, true);
  slot.retries = 0;
  slot.retryAt = Clock::now();
  return true;
}

void FetchLoop::FoldWritten() {
  for (auto& slot : slots_) {
    if (!slot.busy) continue;
    // Includes spans of attempts still running, so done_ is current whenever it is read.
    done_.Add({slot.transfer->Begin(), slot.transfer->Next()});
    slot.transfer->Rebase();
  }
}

void FetchLoop::AdvanceDigest() {
  if (setup_.digest == nullptr) return;
  FoldWritten();
  const auto& ranges = done_.Ranges();
  // Only the range starting at 0 is a finished prefix: with done_ at [0,500) and [800,900), the
  // digest learns 500.
  if (!ranges.empty() && ranges.front().begin == 0) setup_.digest->Publish(ranges.front().end);
}

void FetchLoop::Report(Clock::time_point now) {
  // The meter is sampled even when nobody listens, so the rate stays current.
  meter_.Sample(now, BytesReceived());
  if (!progress_) return;
  FoldWritten();
  DownloadProgress progress;
  progress.bytesDone = done_.Total();
  progress.bytesTotal = setup_.size;
  progress.bytesPerSecond = meter_.BytesPerSecond();
  if (setup_.size >= 0 && progress.bytesPerSecond > 0) {
    // For a size of 1000, 400 done and 200 bytes per second: 3 seconds left.
    progress.secondsLeft = static_cast<double>(setup_.size - progress.bytesDone) / progress.bytesPerSecond;
  }
  progress.activeConnections = Running();
  progress_(progress);
}

void FetchLoop::StopAll() {
  for (auto& slot : slots_) {
    // busy is kept, so a slot keeps its assignment; only its place in the multi handle goes.
    if (slot.running) (void)curl_multi_remove_handle(multi_.get(), slot.transfer->Easy());
    slot.running = false;
  }
}

bool FetchLoop::AllDone() const {
  return pending_.empty() && std::none_of(slots_.begin(), slots_.end(), [](const Slot& s) { return s.busy; });
}

void FetchLoop::ResumeHeldBack() {
  const auto now = Clock::now();
  for (auto& slot : slots_) {
    if (slot.running) slot.transfer->ResumeIfDue(now);
  }
}

long FetchLoop::PollMilliseconds(Clock::time_point now) const {
  auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(kPollInterval);
  for (const auto& slot : slots_) {
    if (slot.busy && !slot.running) {
      // Rounded up so the loop never wakes before a retry is due: 30.2 ms left waits 31 ms.
      wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(
                                std::max(slot.retryAt - now, Clock::duration(0))));
    }
    // A paused connection's socket is not watched: the loop wakes itself when it may go on.
    if (const auto resumeAt = slot.running ? slot.transfer->ResumeAt() : std::nullopt) {
      wait = std::min(
          wait, std::chrono::ceil<std::chrono::milliseconds>(std::max(*resumeAt - now, Clock::duration(0))));
    }
  }
  return static_cast<long>(wait.count());
}

int FetchLoop::Running() const {
  return static_cast<int>(
      std::count_if(slots_.begin(), slots_.end(), [](const Slot& s) { return s.running; }));
}

std::int64_t FetchLoop::BytesReceived() const {
  std::int64_t total = 0;
  // Sums the bytes written by every transfer; the persist and writeback thresholds and the meter
  // use this sum.
  for (const auto& slot : slots_) total += slot.transfer->BytesWritten();
  return total;
}

}  // namespace corvelle::detail
