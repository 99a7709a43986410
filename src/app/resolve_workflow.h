#pragma once

#include <QMetaObject>
#include <QObject>
#include <QString>
#include <deque>
#include <functional>

#include "app/resolve_worker.h"
#include "resolver/share_link_reader.h"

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

// One press of Parse: the link box is read for the share links it holds (pasted chat text, ?pwd=, several
// links), and each is resolved in turn with its own password (or the password box's) by the resolver's
// resolve sequence on the worker's thread. This side takes the user through the captcha turn when the
// service demands one and puts each resolved file in the result list, so the window stays usable
// throughout and says in the status line what happens.
class ResolveWorkflow final : public QObject {
  Q_OBJECT

 public:
  ResolveWorkflow(ShareResolver& resolver, MessageBox& messages, const ResolveControls& controls,
                  StatusLine& status);
  ~ResolveWorkflow() override;

  [[nodiscard]] bool Running() const { return state_ != State::Idle; }
  [[nodiscard]] bool AwaitingAnswer() const { return state_ == State::AwaitingAnswer; }

  // What a press of Parse does. Idle: starts a run (false, and the status line says why, when the link
  // box holds no share link). Waiting for a captcha answer: sends the answer typed so far, or says that
  // it is too short. Otherwise refused (false), so that two runs never share the resolver's captcha id
  // and answer box.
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

  // Resolves the next queued link: its link and password shown in their boxes, then handed on.
  void RunNext();
  void Begin(const Text& link, const Text& password);
  // Sends the answer in the box, when it is long enough.
  bool SendAnswer();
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
  std::deque<FoundShareLink> queue_;  // the links of the press still to resolve after this one
  QString defaultPassword_;           // the password box as typed, for links that carry none
  Text shareLink_;                    // what the run in flight resolves, kept with its row
  Text password_;
  std::function<void(const ResolveOutcome&)> onRenewed_;  // set while the run renews a download's link
  QMetaObject::Connection answerWatch_;
  ResolveWorker worker_;  // last: its destructor waits for the resolver before the rest goes
};

}  // namespace corvelle
