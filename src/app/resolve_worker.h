#pragma once

#include <QObject>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

#include "app/task_thread.h"
#include "resolver/resolve_outcome.h"
#include "resolver/resolve_sequence.h"
#include "text/text_types.h"

namespace corvelle {

class ShareResolver;

// Runs the resolver's one resolve sequence on a thread of its own, so the window's thread never waits
// on the network. The captcha turn is a question to the window: the worker hands it the picture and
// waits until the window gives the answer or the run is cancelled. Callbacks run on the window's
// thread; none runs for a run that was cancelled, nor after the worker is gone.
class ResolveWorker {
 public:
  explicit ResolveWorker(ShareResolver& resolver);
  ~ResolveWorker();  // cancels the run in flight and waits until the resolver is free
  ResolveWorker(const ResolveWorker&) = delete;
  ResolveWorker& operator=(const ResolveWorker&) = delete;

  struct Callbacks {
    std::function<void(ResolveStage)> onStage;
    std::function<void(Bytes image)> onCaptcha;  // the run waits for Answer
    std::function<void(ResolveOutcome)> onDone;
  };

  // Resolves `link` with `password` (empty or not; the resolver decides whether to check it).
  void Begin(Text link, Text password, Callbacks callbacks);
  // The captcha answer the run in flight waits for.
  void Answer(Text answer);
  // Ends the run: what is in flight is aborted, a captcha wait ends, and nothing more of it is sent or
  // reported. Safe to call when nothing runs.
  void Cancel();

 private:
  [[nodiscard]] bool Cancelled(std::uint64_t run) const { return run <= cancelledRun_.load(); }
  // On the worker's thread, first in every task: lifts the abort that ended an earlier run, so that
  // this run's requests go out; false when this run is cancelled already.
  [[nodiscard]] bool StartTask(std::uint64_t run);
  // On the worker's thread: shows the picture through the window and waits for its answer.
  std::optional<Text> AskWindow(std::uint64_t run, const Callbacks& callbacks, const Bytes& image);
  // Runs `work` on the window's thread unless the run was cancelled by then.
  void Report(std::uint64_t run, std::function<void()> work);

  ShareResolver& resolver_;
  std::uint64_t run_ = 0;  // the window's thread only
  std::atomic<std::uint64_t> cancelledRun_{0};
  std::mutex answerMutex_;
  std::condition_variable answerGiven_;
  std::optional<Text> answer_;
  QObject windowSide_;  // lives on the window's thread; reports queued to it die with it
  TaskThread thread_;   // last: joined before anything above goes
};

}  // namespace corvelle
