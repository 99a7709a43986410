#pragma once

#include <QObject>
#include <atomic>
#include <cstdint>
#include <functional>

#include "app/task_thread.h"
#include "resolver/share_records.h"
#include "text/text_types.h"

namespace corvelle {

class ShareResolver;

// What the worker is doing, for the status line.
enum class ResolveStage { CheckingPassword, LoadingPage, RequestingLink, FetchingCaptcha, SendingAnswer };

// The first half of a run: the share loaded (or why not), the download-link reply without a captcha
// answer and, when the service wants one, the captcha picture (empty when none could be fetched).
struct FirstReply {
  bool loaded = false;
  bool passwordRejected = false;  // LoadShare named the password check as the reason
  std::int32_t result = 0;
  FileEntry entry;
  Bytes captchaImage;
};

// The second half: the download-link reply to the captcha answer.
struct AnswerReply {
  std::int32_t result = 0;
  FileEntry entry;
};

// Drives the one ShareResolver from a thread of its own, one call after another in the order the
// window asks for them, so the window's thread never waits on the network. Callbacks run on the
// window's thread; none runs for a run that was cancelled, nor after the worker is gone.
class ResolveWorker {
 public:
  explicit ResolveWorker(ShareResolver& resolver);
  ~ResolveWorker();  // cancels the run in flight and waits until the resolver is free
  ResolveWorker(const ResolveWorker&) = delete;
  ResolveWorker& operator=(const ResolveWorker&) = delete;

  using StageCallback = std::function<void(ResolveStage)>;

  // LoadShare, RequestDownloadLink without an answer and, on -20, FetchCaptcha.
  void Begin(Text link, Text password, StageCallback onStage, std::function<void(FirstReply)> onReply);
  // RequestDownloadLink with the captcha answer, into the entry of the first half.
  void Answer(Text answer, FileEntry entry, StageCallback onStage, std::function<void(AnswerReply)> onReply);
  // Ends the run: what is in flight is aborted and nothing more of it is sent or reported. Safe to call
  // when nothing runs.
  void Cancel();

 private:
  [[nodiscard]] bool Cancelled(std::uint64_t run) const { return run <= cancelledRun_.load(); }
  // On the worker's thread, first in every task: lifts the abort that ended an earlier run, so that
  // this run's requests go out; false when this run is cancelled already.
  [[nodiscard]] bool StartTask(std::uint64_t run);
  // Runs `work` on the window's thread unless the run was cancelled by then.
  void Report(std::uint64_t run, std::function<void()> work);

  ShareResolver& resolver_;
  std::uint64_t run_ = 0;  // the window's thread only
  std::atomic<std::uint64_t> cancelledRun_{0};
  QObject windowSide_;  // lives on the window's thread; reports queued to it die with it
  TaskThread thread_;   // last: joined before anything above goes
};

}  // namespace corvelle
