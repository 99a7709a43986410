#include "app/resolve_worker.h"

#include <utility>

#include "resolver/share_resolver.h"

namespace corvelle {

ResolveWorker::ResolveWorker(ShareResolver& resolver) : resolver_(resolver) {}

ResolveWorker::~ResolveWorker() {
  Cancel();
}

void ResolveWorker::Begin(Text link, Text password, Callbacks callbacks) {
  const std::uint64_t run = ++run_;
  thread_.Post([this, run, link = std::move(link), password = std::move(password),
                callbacks = std::move(callbacks)] {
    if (!StartTask(run)) return;
    const ResolveCallbacks sequence{
        [&](const Bytes& image) { return AskWindow(run, callbacks, image); },
        [&](ResolveStage stage) { Report(run, [onStage = callbacks.onStage, stage] { onStage(stage); }); },
    };
    ResolveOutcome outcome = ResolveShare(resolver_, link, password, sequence);
    Report(run, [onDone = callbacks.onDone, outcome = std::move(outcome)]() mutable {
      onDone(std::move(outcome));
    });
  });
}

void ResolveWorker::Answer(Text answer) {
  {
    const std::lock_guard lock(answerMutex_);
    answer_ = std::move(answer);
  }
  answerGiven_.notify_all();
}

void ResolveWorker::Cancel() {
  {
    // Under the lock, so that a captcha wait that is about to sleep sees the cancel.
    const std::lock_guard lock(answerMutex_);
    cancelledRun_.store(run_);
  }
  answerGiven_.notify_all();
  resolver_.Abort();
}

bool ResolveWorker::StartTask(std::uint64_t run) {
  // Cleared first and checked after: a Cancel that lands in between leaves its abort standing.
  resolver_.ClearAbort();
  return !Cancelled(run);
}

std::optional<Text> ResolveWorker::AskWindow(std::uint64_t run, const Callbacks& callbacks,
                                             const Bytes& image) {
  std::unique_lock lock(answerMutex_);
  // An answer left from an earlier turn is not this turn's.
  answer_.reset();
  Report(run, [onCaptcha = callbacks.onCaptcha, image]() mutable { onCaptcha(std::move(image)); });
  answerGiven_.wait(lock, [&] { return answer_.has_value() || Cancelled(run); });
  if (Cancelled(run)) return std::nullopt;
  return std::exchange(answer_, std::nullopt);
}

void ResolveWorker::Report(std::uint64_t run, std::function<void()> work) {
  QMetaObject::invokeMethod(
      &windowSide_,
      [this, run, work = std::move(work)] {
        if (!Cancelled(run)) work();
      },
      Qt::QueuedConnection);
}

}  // namespace corvelle
