#pragma once

#include <QMetaObject>
#include <QObject>
#include <functional>

#include "app/resolve_worker.h"

class QLabel;
class QLineEdit;
class QWidget;

namespace corvelle {

class MessageBox;
class ResultModel;
class ShareResolver;
class StatusLine;

// The controls of the main window that one resolution reads and writes.
struct ResolveControls {
  QWidget* window = nullptr;
  QLineEdit* url = nullptr;            // Txt_url
  QLineEdit* password = nullptr;       // Txt_Pwd
  QLineEdit* captchaAnswer = nullptr;  // Txt_vcode
  QLabel* captchaImage = nullptr;      // Imgbox_vcode
  ResultModel* results = nullptr;      // the rows of lst_Info
};

// One press of Parse: the resolver's resolve sequence runs on the worker's thread, this side takes the
// user through the captcha turn when the service demands one and appends the resolved file as a row of
// the result list, so the window stays usable throughout and says in the status line what happens.
class ResolveWorkflow final : public QObject {
  Q_OBJECT

 public:
  ResolveWorkflow(ShareResolver& resolver, MessageBox& messages, const ResolveControls& controls,
                  StatusLine& status);
  ~ResolveWorkflow() override;

  [[nodiscard]] bool Running() const { return state_ != State::Idle; }

  // Starts a run; refused (false) while one is in flight, so that two runs never share the resolver's
  // captcha id and answer box.
  bool Start();
  // Resolves `link` again for a download whose link expired, through the same captcha turn as a press
  // of Parse; `onRenewed` is told the outcome, and no row is added. Refused (false) while a run is in
  // flight.
  bool Renew(const Text& link, const Text& password, std::function<void(const ResolveOutcome&)> onRenewed);
  // The user gave up on the run: it ends now, and the captcha controls are reset if it got that far.
  void Cancel();
  // The window is going: the run ends without touching any control.
  void Abandon();

 signals:
  void Finished();

 private:
  enum class State { Idle, Loading, AwaitingAnswer, Answering };

  void Begin(const Text& link, const Text& password);
  void OnStage(ResolveStage stage);
  void OnCaptcha(const Bytes& image);
  void OnAnswerChanged();
  void OnDone(const ResolveOutcome& outcome);
  void ResetCaptchaControls();
  void Finish(const QString& status);

  ResolveControls controls_;
  MessageBox& messages_;
  StatusLine& status_;
  State state_ = State::Idle;
  bool pastLoad_ = false;  // the share loaded: however the run ends, the captcha controls are reset
  Text shareLink_;         // what the run in flight resolves, kept with its row
  Text password_;
  std::function<void(const ResolveOutcome&)> onRenewed_;  // set while the run renews a download's link
  QMetaObject::Connection answerWatch_;
  ResolveWorker worker_;  // last: its destructor waits for the resolver before the rest goes
};

}  // namespace corvelle
