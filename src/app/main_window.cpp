#include "app/main_window.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRect>
#include <QStandardPaths>
#include <QTreeWidget>
#include <QWindow>

#include "app/file_chooser.h"
#include "app/list_export.h"
#include "app/message_box.h"
#include "app/preferences.h"
#include "app/qt_text.h"
#include "app/result_list.h"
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
                       Preferences& preferences)
    : messages_(messages), files_(files), preferences_(preferences) {
  setObjectName(QStringLiteral("MainWindow"));
  setWindowTitle(QStringLiteral("Corvelle"));
  BuildControls();
  BuildMenu();
  workflow_ = std::make_unique<ResolveWorkflow>(resolver, messages_, controls_, *status_);
  downloads_ = std::make_unique<RowDownloads>(*controls_.results, *status_);
  connect(workflow_.get(), &ResolveWorkflow::Finished, this, &MainWindow::RunFinished);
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

  controls_.results = Place<QTreeWidget>(this, u"lst_Info", {8, 104, 536, 272});
  SetUpResultList(*controls_.results);
  // The list's own right-click notification, on a row or on empty space alike.
  controls_.results->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(controls_.results, &QWidget::customContextMenuRequested, this, &MainWindow::OnResultsContextMenu);

  // The strip the list leaves free at the bottom of the window.
  status_ = std::make_unique<StatusLine>(*Place<QLabel>(this, u"lbl_Status", {8, 380, 536, 24}));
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
}

void MainWindow::OnCreated() {
  resize(width(), height() - kCreatedShrink);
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
  // is destroyed.
  workflow_->Abandon();
  QWidget::closeEvent(event);
}

// The About box names the web address of the service this window resolves links of.
void MainWindow::OnAboutClicked() {
  messages_.Show(this, QStringLiteral("Message"), ToQString(ServiceOrigin() + "/"));
}

void MainWindow::OnResultsContextMenu(const QPoint& position) {
  sendToAria2_->setVisible(!preferences_.Aria2Address().isEmpty());
  // The list reports the position in its viewport's coordinates.
  menu_->popup(controls_.results->viewport()->mapToGlobal(position) + kMenuOffset);
}

void MainWindow::OnCopyLink() {
  QGuiApplication::clipboard()->setText(FirstSelectedLink(*controls_.results));
}

void MainWindow::OnDownload() {
  const std::vector<int> rows = SelectedRows(*controls_.results);
  if (rows.empty()) {
    status_->ShowRun(QStringLiteral("请先选中要下载的行"));
    return;
  }
  QString folder = preferences_.DownloadFolder();
  if (folder.isEmpty()) {
    // Asked once; the answer is remembered for every later download.
    folder = files_.ChooseFolder(this, QStringLiteral("下载到"),
                                 QStandardPaths::writableLocation(QStandardPaths::DownloadLocation));
    if (folder.isEmpty()) return;
    preferences_.SetDownloadFolder(folder);
  }
  downloads_->Download(rows, folder, preferences_.Connections());
}

void MainWindow::OnSendToAria2() {
  const std::vector<int> rows = SelectedRows(*controls_.results);
  if (rows.empty()) {
    status_->ShowRun(QStringLiteral("请先选中要发送的行"));
    return;
  }
  // The secret is never stored with the settings; it comes from the environment of each run.
  downloads_->SendToAria2(rows, preferences_.Aria2Address(), qEnvironmentVariable("CORVELLE_ARIA2_SECRET"));
}

void MainWindow::OnCopyAllLinks() {
  QGuiApplication::clipboard()->setText(AllLinks(*controls_.results));
}

void MainWindow::OnExportList() {
  const QString folder = preferences_.DownloadFolder();
  const QString start =
      QDir(folder.isEmpty() ? QDir::homePath() : folder).filePath(QStringLiteral("corvelle.json"));
  const QString path = files_.ChooseSaveFile(this, QStringLiteral("导出列表"), start,
                                             QStringLiteral("JSON (*.json);;CSV (*.csv)"));
  if (path.isEmpty()) return;
  status_->ShowRun(ExportResults(*controls_.results, path) ? QStringLiteral("列表已导出到 %1").arg(path)
                                                           : QStringLiteral("无法写入 %1").arg(path));
}

int RunMainWindow(ShareResolver& resolver, MessageBox& messages, FileChooser& files,
                  Preferences& preferences) {
  MainWindow window(resolver, messages, files, preferences);
  window.show();
  return QApplication::exec();
}

}  // namespace corvelle
