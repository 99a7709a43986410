#include "app/main_window.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRect>
#include <QResizeEvent>
#include <QStandardPaths>
#include <QTreeView>
#include <QWindow>
#include <algorithm>

#include "app/desktop.h"
#include "app/failure_text.h"
#include "app/file_chooser.h"
#include "app/list_export.h"
#include "app/message_box.h"
#include "app/preferences.h"
#include "app/qt_text.h"
#include "app/result_view.h"
#include "app/secret_store.h"
#include "app/settings_dialog.h"
#include "download/rate_limit.h"
#include "resolver/service_origin.h"

namespace corvelle {
namespace {

// The form's own placement; the window is created from it and then made 20 pixels shorter.
constexpr QRect kFormGeometry{50, 50, 557, 431};
constexpr int kCreatedShrink = 20;

// A share on the service's host, so that a first press of Parse has something to resolve. It follows
// the service origin, so it names the open sample share of the simulated service when that replaces
// the real one.
constexpr char kSampleSharePath[] = "/s/1CorvelleOpen";

// The menu item's offset from the mouse, so the pointer does not rest on the first item.
constexpr QPoint kMenuOffset{3, 3};

// Every control is a child of the window, placed in client coordinates and named as laid out.
template <typename Control>
Control* Place(QWidget* parent, const char16_t* name, const QRect& geometry, const char16_t* caption = u"") {
  auto* control = new Control(parent);
  control->setObjectName(QString::fromUtf16(name));
  control->setGeometry(geometry);
  if constexpr (requires { control->setText(QString()); }) control->setText(QString::fromUtf16(caption));
  return control;
}

}  // namespace

MainWindow::MainWindow(ShareResolver& resolver, MessageBox& messages, FileChooser& files,
                       Preferences& preferences, Desktop& desktop, SecretStore& secrets)
    : messages_(messages),
      files_(files),
      preferences_(preferences),
      desktop_(desktop),
      secrets_(secrets),
      store_(preferences.ListFile()),
      rateLimit_(std::make_shared<RateLimit>(preferences.SpeedLimit())) {
  setObjectName(QStringLiteral("MainWindow"));
  setWindowTitle(QStringLiteral("Corvelle"));
  // The last run's list comes back first; from then on every change is written through at once.
  model_.Reset(store_.Load());
  connect(&model_, &ResultModel::Changed, this, [this] { (void)store_.Save(model_.Rows()); });
  BuildControls();
  BuildMenu();
  workflow_ = std::make_unique<ResolveWorkflow>(resolver, messages_, controls_, *status_);
  downloads_ = std::make_unique<RowDownloads>(
      model_, *status_, rateLimit_, [this](const ResultRow& row) { OnDownloadEnded(row); },
      [this](RowId id) {
        expiredLinks_.push_back(id);
        RenewNextLink();
      });
  connect(workflow_.get(), &ResolveWorkflow::Finished, this, &MainWindow::RunFinished);
  // A link waiting for renewal goes next once a run is over, after the run has said how it ended.
  connect(workflow_.get(), &ResolveWorkflow::Finished, this, &MainWindow::RenewNextLink,
          Qt::QueuedConnection);
  PlaceAsForm();
  OnCreated();
}

// The workers go first: they stop their threads while every control they report to is still there.
MainWindow::~MainWindow() {
  downloads_.reset();
  workflow_.reset();
}

bool MainWindow::Resolving() const {
  return workflow_->Running();
}

void MainWindow::PlaceAsForm() {
  // The form's size is the outer size, frame included. The frame is known once the platform window
  // exists (where a window manager adds it later, it comes on top).
  create();
  const QMargins frame = windowHandle() != nullptr ? windowHandle()->frameMargins() : QMargins();
  resize(kFormGeometry.size().shrunkBy(frame));
  move(kFormGeometry.topLeft());  // a top-level window's position is that of its frame
}

void MainWindow::BuildControls() {
  controls_.window = this;
  Place<QLabel>(this, u"标签1", {8, 8, 56, 24}, u"下载地址:");
  controls_.url = Place<QLineEdit>(this, u"Txt_url", {72, 8, 248, 24});
  controls_.url->setText(ToQString(ServiceOrigin() + kSampleSharePath));
  controls_.url->setCursorPosition(0);  // show the link from its start
  Place<QLabel>(this, u"标签2", {8, 40, 56, 24}, u"密码:");
  controls_.password = Place<QLineEdit>(this, u"Txt_Pwd", {72, 40, 88, 24});
  controls_.password->setAlignment(Qt::AlignCenter);
  controls_.password->setEchoMode(QLineEdit::Normal);
  Place<QLabel>(this, u"标签3", {8, 72, 64, 24}, u"验证码:");
  controls_.captchaAnswer = Place<QLineEdit>(this, u"Txt_vcode", {72, 72, 88, 24});
  controls_.captchaImage = Place<QLabel>(this, u"Imgbox_vcode", {168, 40, 152, 56});
  controls_.captchaImage->setAlignment(Qt::AlignCenter);

  auto* parse = Place<QPushButton>(this, u"Btn_parse", {352, 8, 96, 32}, u"解析");
  connect(parse, &QPushButton::clicked, this, &MainWindow::OnParseClicked);
  // Enter in the link or password box presses Parse, as in a web form.
  connect(controls_.url, &QLineEdit::returnPressed, parse, &QPushButton::click);
  connect(controls_.password, &QLineEdit::returnPressed, parse, &QPushButton::click);
  // During the captcha turn Enter in the answer box sends the answer, as Parse does; at other times the
  // box has nothing to send.
  connect(controls_.captchaAnswer, &QLineEdit::returnPressed, this, [this] {
    if (workflow_->AwaitingAnswer()) (void)workflow_->Start();
  });
  auto* about = Place<QPushButton>(this, u"Btn_about", {352, 56, 96, 32}, u"关于");
  connect(about, &QPushButton::clicked, this, &MainWindow::OnAboutClicked);

  controls_.results = &model_;
  list_ = Place<QTreeView>(this, u"lst_Info", {8, 104, 536, 272});
  SetUpResultView(*list_, model_);
  // The list's own right-click notification, on a row or on empty space alike.
  list_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(list_, &QWidget::customContextMenuRequested, this, &MainWindow::OnResultsContextMenu);

  // The strip the list leaves free at the bottom of the window.
  auto* status = Place<QLabel>(this, u"lbl_Status", {8, 380, 536, 24});
  status_ = std::make_unique<StatusLine>(*status);

  // As the window grows: the link box widens, the buttons keep to its right, the list takes the rest
  // and the status line stays under it.
  anchored_ = {
      {controls_.url, controls_.url->geometry(), true, false, false, false},
      {parse, parse->geometry(), false, false, true, false},
      {about, about->geometry(), false, false, true, false},
      {list_, list_->geometry(), true, true, false, false},
      {status, status->geometry(), true, false, false, true},
  };
}

void MainWindow::BuildMenu() {
  menu_ = new QMenu(QStringLiteral("Menu"), this);
  menu_->setObjectName(QStringLiteral("Menu"));
  connect(menu_->addAction(QStringLiteral("复制链接")), &QAction::triggered, this, &MainWindow::OnCopyLink);
  connect(menu_->addAction(QStringLiteral("下载")), &QAction::triggered, this, &MainWindow::OnDownload);
  sendToAria2_ = menu_->addAction(QStringLiteral("发送到 aria2"));
  connect(sendToAria2_, &QAction::triggered, this, &MainWindow::OnSendToAria2);
  connect(menu_->addAction(QStringLiteral("复制全部链接")), &QAction::triggered, this,
          &MainWindow::OnCopyAllLinks);
  connect(menu_->addAction(QStringLiteral("导出列表…")), &QAction::triggered, this,
          &MainWindow::OnExportList);
  menu_->addSeparator();
  connect(menu_->addAction(QStringLiteral("停止下载")), &QAction::triggered, this, &MainWindow::OnStop);
  connect(menu_->addAction(QStringLiteral("继续下载")), &QAction::triggered, this, &MainWindow::OnResume);
  // The keys work wherever the list has the focus, also with the menu closed.
  auto* remove = menu_->addAction(QStringLiteral("删除"));
  remove->setShortcut(QKeySequence::Delete);
  remove->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  list_->addAction(remove);
  connect(remove, &QAction::triggered, this, [this] { OnRemove(false); });
  auto* removeWithFiles = menu_->addAction(QStringLiteral("删除（连同文件）"));
  removeWithFiles->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_Delete));
  removeWithFiles->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  list_->addAction(removeWithFiles);
  connect(removeWithFiles, &QAction::triggered, this, [this] { OnRemove(true); });
  connect(menu_->addAction(QStringLiteral("清除已完成")), &QAction::triggered, this,
          &MainWindow::OnClearFinished);
  connect(menu_->addAction(QStringLiteral("打开所在文件夹")), &QAction::triggered, this,
          &MainWindow::OnOpenFolder);
  menu_->addSeparator();
  auto* settings = menu_->addAction(QStringLiteral("设置…"));
  settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
  settings->setShortcutContext(Qt::WindowShortcut);
  addAction(settings);
  connect(settings, &QAction::triggered, this, &MainWindow::OnSettings);
}

void MainWindow::OnCreated() {
  resize(width(), height() - kCreatedShrink);
  // The size laid out is the smallest the controls fit in.
  defaultSize_ = size();
  setMinimumSize(defaultSize_);
}

void MainWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (!defaultSize_.isValid()) return;
  const int wider = std::max(0, width() - defaultSize_.width());
  const int taller = std::max(0, height() - defaultSize_.height());
  for (const Anchored& anchored : anchored_) {
    QRect placed = anchored.placed;
    if (anchored.growsRight) placed.setWidth(placed.width() + wider);
    if (anchored.growsDown) placed.setHeight(placed.height() + taller);
    if (anchored.followsRight) placed.translate(wider, 0);
    if (anchored.followsBottom) placed.translate(0, taller);
    anchored.control->setGeometry(placed);
  }
}

void MainWindow::OnParseClicked() {
  // A press while a run is in flight never starts a second one (it would fetch its own captcha into the
  // same resolver and answer box, and the first would then send the wrong answer under the second
  // captcha's id): during the captcha turn it sends the answer, otherwise it is refused.
  (void)workflow_->Start();
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && workflow_->Running()) {
    workflow_->Cancel();
    return;
  }
  QWidget::keyPressEvent(event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // Nothing is touched any more once the window goes; the resolver's thread is stopped when the window
  // is destroyed. The list is written as it stands: a download still running comes back paused.
  workflow_->Abandon();
  (void)store_.Save(model_.Rows());
  QWidget::closeEvent(event);
}

// The About box names the web address of the service this window resolves links of.
void MainWindow::OnAboutClicked() {
  messages_.Show(this, QStringLiteral("Message"), ToQString(ServiceOrigin() + "/"));
}

void MainWindow::OnResultsContextMenu(const QPoint& position) {
  sendToAria2_->setVisible(!preferences_.Aria2Address().isEmpty());
  // The list reports the position in its viewport's coordinates.
  menu_->popup(list_->viewport()->mapToGlobal(position) + kMenuOffset);
}

void MainWindow::OnCopyLink() {
  const std::vector<RowId> rows = SelectedRows(*list_, model_);
  if (rows.empty()) {
    QGuiApplication::clipboard()->setText(QString());
    return;
  }
  QGuiApplication::clipboard()->setText(ToQString(model_.Row(model_.IndexOf(rows.front())).entry.dlink));
  status_->ShowRun(QStringLiteral("已复制 1 个链接"));
}

QString MainWindow::ChosenFolder() {
  QString folder = preferences_.DownloadFolder();
  if (folder.isEmpty()) {
    // Asked once; the answer is remembered for every later download and can be changed in 设置.
    folder = files_.ChooseFolder(this, QStringLiteral("下载到"),
                                 QStandardPaths::writableLocation(QStandardPaths::DownloadLocation));
    if (!folder.isEmpty()) preferences_.SetDownloadFolder(folder);
  }
  return folder;
}

void MainWindow::OnDownload() {
  const std::vector<RowId> rows = SelectedRows(*list_, model_);
  if (rows.empty()) {
    status_->ShowRun(QStringLiteral("请先选中要下载的行"));
    return;
  }
  const QString folder = ChosenFolder();
  if (!folder.isEmpty()) downloads_->Download(rows, folder, preferences_.Connections());
}

void MainWindow::OnSendToAria2() {
  const std::vector<RowId> rows = SelectedRows(*list_, model_);
  if (rows.empty()) {
    status_->ShowRun(QStringLiteral("请先选中要发送的行"));
    return;
  }
  downloads_->SendToAria2(rows, preferences_.Aria2Address(), Aria2Secret(secrets_));
}

void MainWindow::OnCopyAllLinks() {
  QGuiApplication::clipboard()->setText(AllLinks(model_));
  status_->ShowRun(QStringLiteral("已复制 %1 个链接").arg(model_.Count()));
}

void MainWindow::OnStop() {
  downloads_->Stop(SelectedRows(*list_, model_));
}

void MainWindow::OnResume() {
  const std::vector<RowId> rows = SelectedRows(*list_, model_);
  if (rows.empty()) return;
  // A row knows its folder; one that never had one goes where new downloads go.
  const bool needsFolder = std::any_of(
      rows.begin(), rows.end(), [this](RowId id) { return model_.Row(model_.IndexOf(id)).folder.isEmpty(); });
  const QString folder = needsFolder ? ChosenFolder() : preferences_.DownloadFolder();
  if (needsFolder && folder.isEmpty()) return;
  downloads_->Resume(rows, folder, preferences_.Connections());
}

void MainWindow::OnRemove(bool withFiles) {
  const std::vector<RowId> rows = SelectedRows(*list_, model_);
  if (rows.empty()) return;
  downloads_->Remove(rows, withFiles);
  status_->ShowRun(withFiles ? QStringLiteral("已删除 %1 行及其文件").arg(rows.size())
                             : QStringLiteral("已删除 %1 行").arg(rows.size()));
}

void MainWindow::OnClearFinished() {
  std::vector<RowId> finished;
  for (const ResultRow& row : model_.Rows()) {
    if (row.state == RowState::Verified || row.state == RowState::DoneUnverified ||
        row.state == RowState::Handed) {
      finished.push_back(row.id);
    }
  }
  model_.Remove(finished);
}

void MainWindow::OnOpenFolder() {
  const std::vector<RowId> rows = SelectedRows(*list_, model_);
  if (rows.empty()) return;
  const ResultRow& row = model_.Row(model_.IndexOf(rows.front()));
  QString folder = row.savedPath.isEmpty() ? row.folder : QFileInfo(row.savedPath).absolutePath();
  if (folder.isEmpty()) folder = preferences_.DownloadFolder();
  if (folder.isEmpty()) {
    status_->ShowRun(QStringLiteral("这一行还没有下载过"));
    return;
  }
  desktop_.OpenFolder(folder);
}

void MainWindow::OnSettings() {
  auto* dialog = new SettingsDialog(this, preferences_, secrets_, files_);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  connect(dialog, &QDialog::accepted, this, [this] {
    rateLimit_->SetBytesPerSecond(preferences_.SpeedLimit());
    status_->ShowRun(QStringLiteral("设置已保存"));
  });
  dialog->open();
}

void MainWindow::RenewNextLink() {
  while (!expiredLinks_.empty() && !workflow_->Running()) {
    const RowId id = expiredLinks_.front();
    expiredLinks_.pop_front();
    const int index = model_.IndexOf(id);
    if (index < 0 || model_.Row(index).state != RowState::Renewing) continue;
    const ResultRow& row = model_.Row(index);
    (void)workflow_->Renew(row.shareLink, row.password,
                           [this, id](const ResolveOutcome& outcome) { OnRenewed(id, outcome); });
  }
}

void MainWindow::OnRenewed(RowId id, const ResolveOutcome& outcome) {
  const int index = model_.IndexOf(id);
  if (index < 0) return;
  const ResultRow& row = model_.Row(index);
  const FileEntry& listed = row.entry;
  // The row's own file among the share's files, by its key where the row has one.
  const FileEntry* renewed = outcome.Resolved() ? &outcome.entry : nullptr;
  for (const ShareFile& file : outcome.files) {
    if (!row.fileKey.isEmpty() && FileKey(outcome.shareid, file.fileId) == row.fileKey) renewed = &file.entry;
  }
  if (!outcome.Resolved()) {
    downloads_->RenewalFailed(id, FailureText(outcome));
  } else if (renewed->file_name != listed.file_name || renewed->size != listed.size) {
    // The share holds another file now; the bytes so far belong to the old one.
    downloads_->RenewalFailed(id, QStringLiteral("分享中已没有这个文件"));
  } else {
    downloads_->ContinueWithLink(id, *renewed);
  }
}

void MainWindow::OnDownloadEnded(const ResultRow& row) {
  // The user is here while this window or one of its own (the menu, the settings) is the active one.
  // (isAncestorOf stops at window borders, so the parents are walked here.)
  for (const QObject* active = QApplication::activeWindow(); active != nullptr; active = active->parent()) {
    if (active == this) return;
  }
  if (!preferences_.Notify()) return;
  desktop_.Notify(QStringLiteral("Corvelle"),
                  ToQString(row.entry.file_name) + QStringLiteral("：") + StateText(row));
}

void MainWindow::OnExportList() {
  const QString folder = preferences_.DownloadFolder();
  const QString start =
      QDir(folder.isEmpty() ? QDir::homePath() : folder).filePath(QStringLiteral("corvelle.json"));
  const QString path = files_.ChooseSaveFile(this, QStringLiteral("导出列表"), start,
                                             QStringLiteral("JSON (*.json);;CSV (*.csv)"));
  if (path.isEmpty()) return;
  status_->ShowRun(ExportResults(model_, path) ? QStringLiteral("列表已导出到 %1").arg(path)
                                               : QStringLiteral("无法写入 %1").arg(path));
}

int RunMainWindow(ShareResolver& resolver, MessageBox& messages, FileChooser& files, Preferences& preferences,
                  Desktop& desktop, SecretStore& secrets) {
  MainWindow window(resolver, messages, files, preferences, desktop, secrets);
  window.show();
  return QApplication::exec();
}

}  // namespace corvelle
