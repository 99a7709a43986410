#include "app/resolve_worker.h"

#include <optional>
#include <utility>

#include "resolver/share_resolver.h"

namespace corvelle {
namespace {

// The code of the download-link request when the service wants a captcha.
constexpr std::int32_t kCaptchaRequired = -20;
// The resolver checks the password with the service only when it has exactly this many bytes.
constexpr std::size_t kCheckedPasswordBytes = 4;

}  // namespace

ResolveWorker::ResolveWorker(ShareResolver& resolver) : resolver_(resolver) {}

ResolveWorker::~ResolveWorker() {
  Cancel();
}

void ResolveWorker::Begin(Text link, Text password, StageCallback onStage,
                          std::function<void(FirstReply)> onReply) {
  const std::uint64_t run = ++run_;
  thread_.Post([this, run, link = std::move(link), password = std::move(password),
                onStage = std::move(onStage), onReply = std::move(onReply)] {
    if (!StartTask(run)) return;
    const auto stage = [&](ResolveStage now) { Report(run, [onStage, now] { onStage(now); }); };
    FirstReply reply;
    stage(password.size() == kCheckedPasswordBytes ? ResolveStage::CheckingPassword
                                                   : ResolveStage::LoadingPage);
    // The password is always handed on, empty or not; the resolver decides whether to check it.
    Text error;
    reply.loaded = resolver_.LoadShare(link, password, &error);
    reply.passwordRejected = !reply.loaded && !error.empty();
    if (reply.loaded && !Cancelled(run)) {
      stage(ResolveStage::RequestingLink);
      reply.result = resolver_.RequestDownloadLink(std::nullopt, reply.entry);
      if (reply.result == kCaptchaRequired && !Cancelled(run)) {
        stage(ResolveStage::FetchingCaptcha);
        reply.captchaImage = resolver_.FetchCaptcha();
      }
    }
    Report(run, [onReply, reply = std::move(reply)]() mutable { onReply(std::move(reply)); });
  });
}

void ResolveWorker::Answer(Text answer, FileEntry entry, StageCallback onStage,
                           std::function<void(AnswerReply)> onReply) {
  const std::uint64_t run = run_;
  thread_.Post([this, run, answer = std::move(answer), entry = std::move(entry), onStage = std::move(onStage),
                onReply = std::move(onReply)]() mutable {
    if (!StartTask(run)) return;
    Report(run, [onStage] { onStage(ResolveStage::SendingAnswer); });
    AnswerReply reply;
    reply.entry = std::move(entry);
    reply.result = resolver_.RequestDownloadLink(answer, reply.entry);
    Report(run, [onReply, reply = std::move(reply)]() mutable { onReply(std::move(reply)); });
  });
}

void ResolveWorker::Cancel() {
  cancelledRun_.store(run_);
  resolver_.Abort();
}

bool ResolveWorker::StartTask(std::uint64_t run) {
  // Cleared first and checked after: a Cancel that lands in between leaves its abort standing.
  resolver_.ClearAbort();
  return !Cancelled(run);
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
