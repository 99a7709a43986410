#include "app/resolve_workflow.h"

#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <utility>

#include "app/failure_text.h"
#include "app/message_box.h"
#include "app/qt_text.h"
#include "app/result_model.h"
#include "app/status_line.h"

namespace corvelle {
namespace {

// The answer goes out as soon as the box holds this many bytes of code-page-936 text: four letters or
// two Chinese characters.
constexpr std::size_t kAnswerBytes = 4;

void ShowCaptchaImage(QLabel& box, const Bytes& image) {
  QPixmap picture;
  if (image.empty() || !picture.loadFromData(image.data(), static_cast<uint>(image.size()))) {
    box.clear();
    return;
  }
  box.setPixmap(picture.scaled(box.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

QString StageText(ResolveStage stage) {
  switch (stage) {
    case ResolveStage::CheckingPassword:
      return QStringLiteral("正在验证密码，加载分享页…");
    case ResolveStage::LoadingPage:
      return QStringLiteral("正在加载分享页…");
    case ResolveStage::RequestingLink:
      return QStringLiteral("正在获取下载链接…");
    case ResolveStage::FetchingCaptcha:
      return QStringLiteral("正在获取验证码…");
    case ResolveStage::SendingAnswer:
      return QStringLiteral("正在提交验证码…");
    case ResolveStage::ListingFolders:
      return QStringLiteral("正在读取文件夹…");
  }
  return {};
}

// What a resolved share gave: the file's name for a share of one file, else how many files and
// folders, and what was left out.
QString ResolvedText(const ResolveOutcome& outcome) {
  if (outcome.files.size() == 1 && outcome.Complete())
    return QStringLiteral("已解析：%1").arg(ToQString(outcome.entry.file_name));
  QString text =
      QStringLiteral("共 %1 个文件，%2 个文件夹").arg(outcome.files.size()).arg(outcome.folderCount);
  const std::size_t folders = outcome.failedFolders.size() + outcome.tooDeepFolders.size();
  if (folders > 0) text += QStringLiteral("，%1 个文件夹未能读取").arg(folders);
  std::size_t files = 0;
  for (const FailedFiles& failed : outcome.failedFiles) files += failed.sharePaths.size();
  if (files > 0) text += QStringLiteral("，%1 个文件未能解析").arg(files);
  if (outcome.countLimitReached) text += QStringLiteral("，超出上限的已略去");
  return text;
}

}  // namespace

ResolveWorkflow::ResolveWorkflow(ShareResolver& resolver, MessageBox& messages,
                                 const ResolveControls& controls, StatusLine& status)
    : controls_(controls), messages_(messages), status_(status), worker_(resolver) {}

ResolveWorkflow::~ResolveWorkflow() = default;

bool ResolveWorkflow::Start() {
  // A press during the captcha turn means the answer is done: it is sent, never a second run started.
  if (state_ == State::AwaitingAnswer) return SendAnswer();
  if (Running()) return false;
  const std::vector<FoundShareLink> links = ReadShareLinks(controls_.url->text().toStdString());
  if (links.empty()) {
    ResolveOutcome noLink;
    noLink.failure = ResolveFailure::NotAShareLink;
    status_.ShowRun(FailureText(noLink));
    return false;
  }
  queue_.assign(links.begin(), links.end());
  defaultPassword_ = controls_.password->text();
  RunNext();
  return true;
}

void ResolveWorkflow::RunNext() {
  FoundShareLink next = std::move(queue_.front());
  queue_.pop_front();
  // The boxes show what this run resolves: the link alone, and the password that goes with it.
  controls_.url->setText(QString::fromStdString(next.link));
  if (!next.password.empty()) {
    controls_.password->setText(QString::fromStdString(next.password));
  } else {
    controls_.password->setText(defaultPassword_);
  }
  Begin(ToText(controls_.url->text()), ToText(controls_.password->text()));
}

bool ResolveWorkflow::Renew(const Text& link, const Text& password,
                            std::function<void(const ResolveOutcome&)> onRenewed) {
  if (Running()) return false;
  onRenewed_ = std::move(onRenewed);
  Begin(link, password);
  return true;
}

void ResolveWorkflow::Begin(const Text& link, const Text& password) {
  state_ = State::Loading;
  pastLoad_ = false;
  shareLink_ = link;
  password_ = password;
  worker_.Begin(shareLink_, password_,
                {
                    [this](ResolveStage stage) { OnStage(stage); },
                    [this](const Bytes& image) { OnCaptcha(image); },
                    [this](const ResolveOutcome& outcome) { OnDone(outcome); },
                });
}

void ResolveWorkflow::Cancel() {
  if (!Running()) return;
  queue_.clear();
  worker_.Cancel();
  // Past LoadShare the captcha controls are reset, however the run ends.
  if (pastLoad_) ResetCaptchaControls();
  Finish(QStringLiteral("已取消"));
  if (auto onRenewed = std::exchange(onRenewed_, nullptr)) {
    ResolveOutcome cancelled;
    cancelled.failure = ResolveFailure::Cancelled;
    onRenewed(cancelled);
  }
}

void ResolveWorkflow::Abandon() {
  onRenewed_ = nullptr;
  queue_.clear();
  worker_.Cancel();
  QObject::disconnect(answerWatch_);
  state_ = State::Idle;
}

void ResolveWorkflow::OnStage(ResolveStage stage) {
  if (stage == ResolveStage::ListingFolders || stage == ResolveStage::RequestingLink) pastLoad_ = true;
  if (stage == ResolveStage::SendingAnswer) state_ = State::Answering;
  status_.ShowRun(StageText(stage));
}

void ResolveWorkflow::OnCaptcha(const Bytes& image) {
  // Without a picture the user can still type an answer, so the turn goes on regardless.
  ShowCaptchaImage(*controls_.captchaImage, image);
  controls_.captchaAnswer->clear();
  state_ = State::AwaitingAnswer;
  status_.ShowRun(image.empty() ? QStringLiteral("验证码图片获取失败，请仍输入验证码")
                                : QStringLiteral("请输入图中的验证码"));
  answerWatch_ =
      connect(controls_.captchaAnswer, &QLineEdit::textChanged, this, &ResolveWorkflow::OnAnswerChanged);
}

void ResolveWorkflow::OnAnswerChanged() {
  if (state_ != State::AwaitingAnswer || ToText(controls_.captchaAnswer->text()).size() < kAnswerBytes)
    return;
  (void)SendAnswer();
}

bool ResolveWorkflow::SendAnswer() {
  const Text answer = ToText(controls_.captchaAnswer->text());
  if (answer.size() < kAnswerBytes) {
    status_.ShowRun(QStringLiteral("验证码太短：请输入图中的 4 个字符"));
    return false;
  }
  QObject::disconnect(answerWatch_);
  state_ = State::Answering;
  worker_.Answer(answer);
  return true;
}

void ResolveWorkflow::OnDone(const ResolveOutcome& outcome) {
  // Before the share loaded nothing of the captcha turn has happened; its controls stay as they are.
  if (pastLoad_) ResetCaptchaControls();
  if (auto onRenewed = std::exchange(onRenewed_, nullptr)) {
    Finish(outcome.Resolved() ? QStringLiteral("已更新下载链接：%1").arg(ToQString(outcome.entry.file_name))
                              : FailureText(outcome));
    onRenewed(outcome);
    return;
  }
  const QString said = outcome.Resolved() ? ResolvedText(outcome) : FailureText(outcome);
  if (outcome.Resolved()) {
    for (const ShareFile& file : outcome.files) {
      ResultRow row;
      row.entry = file.entry;
      row.fileKey = FileKey(outcome.shareid, file.fileId);
      row.shareLink = shareLink_;
      row.password = password_;
      controls_.results->Put(std::move(row));
    }
  }
  // The next link of the same press follows at once; the run ends after the last.
  if (!queue_.empty() && outcome.failure != ResolveFailure::CaptchaWrong) {
    status_.ShowRun(said);
    RunNext();
    return;
  }
  queue_.clear();
  Finish(said);
  // The one box of the turn comes last, once the run is over: whatever happens while it is up finds a
  // window at rest.
  if (outcome.failure == ResolveFailure::CaptchaWrong) {
    messages_.Show(controls_.window, QStringLiteral("信息："), QStringLiteral("验证码错误.再解析一次."));
  }
}

void ResolveWorkflow::ResetCaptchaControls() {
  controls_.captchaImage->clear();
  controls_.captchaAnswer->clear();
}

void ResolveWorkflow::Finish(const QString& status) {
  QObject::disconnect(answerWatch_);
  state_ = State::Idle;
  status_.ShowRun(status);
  emit Finished();
}

}  // namespace corvelle
