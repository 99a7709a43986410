#pragma once

#include <QRect>
#include <QWidget>
#include <deque>
#include <memory>
#include <vector>

#include "app/resolve_workflow.h"
#include "app/result_model.h"
#include "app/row_downloads.h"
#include "app/row_store.h"
#include "app/status_line.h"

class QAction;
class QCloseEvent;
class QKeyEvent;
class QMenu;
class QPoint;
class QResizeEvent;
class QTreeView;

namespace corvelle {

class Desktop;
class FileChooser;
class MessageBox;
class Preferences;
class RateLimit;
class SecretStore;
class ShareResolver;

// The program's one window: the share link, password and captcha boxes, the captcha picture, the Parse
// and About buttons, the result list with its menu, and the status line under the list. Every control
// carries its name as its object name. It opens at the size it was laid out for, cannot be made
// smaller, and as it grows the list, the link box and the status line grow with it. The list is kept
// across runs.
class MainWindow final : public QWidget {
  Q_OBJECT

 public:
  MainWindow(ShareResolver& resolver, MessageBox& messages, FileChooser& files, Preferences& preferences,
             Desktop& desktop, SecretStore& secrets);
  ~MainWindow() override;

  // True while a press of Parse is being worked on, the captcha turn included.
  [[nodiscard]] bool Resolving() const;

 signals:
  void RunFinished();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void BuildControls();
  void BuildMenu();
  void PlaceAsForm();
  void OnCreated();
  void OnParseClicked();
  void OnAboutClicked();
  void OnResultsContextMenu(const QPoint& position);
  void OnCopyLink();
  void OnDownload();
  void OnSendToAria2();
  void OnCopyAllLinks();
  void OnExportList();
  void OnStop();
  void OnResume();
  void OnRemove(bool withFiles);
  void OnClearFinished();
  void OnOpenFolder();
  void OnSettings();
  void OnDownloadEnded(const ResultRow& row);
  void RenewNextLink();  // resolves the share of the next row whose link expired, once no run is in flight
  void OnRenewed(RowId id, const ResolveOutcome& outcome);
  [[nodiscard]] QString ChosenFolder();  // the download folder, asked for when none is set yet

  // A control that follows the window's right or bottom edge as the window grows.
  struct Anchored {
    QWidget* control;
    QRect placed;  // where it stands at the default size
    bool growsRight;
    bool growsDown;
    bool followsRight;
    bool followsBottom;
  };

  MessageBox& messages_;
  FileChooser& files_;
  Preferences& preferences_;
  Desktop& desktop_;
  SecretStore& secrets_;
  ResolveControls controls_;
  ResultModel model_;
  RowStore store_;
  QTreeView* list_ = nullptr;  // lst_Info
  std::vector<Anchored> anchored_;
  QSize defaultSize_;
  std::shared_ptr<RateLimit> rateLimit_;
  std::deque<RowId> expiredLinks_;  // rows waiting for their share to be resolved again
  QMenu* menu_ = nullptr;
  QAction* sendToAria2_ = nullptr;  // offered only when an aria2 address is set
  std::unique_ptr<StatusLine> status_;
  std::unique_ptr<ResolveWorkflow> workflow_;
  std::unique_ptr<RowDownloads> downloads_;
};

// Shows MainWindow and runs the event loop until no window is left; the loop's exit code (0 when the
// window was closed).
[[nodiscard]] int RunMainWindow(ShareResolver& resolver, MessageBox& messages, FileChooser& files,
                                Preferences& preferences, Desktop& desktop, SecretStore& secrets);

}  // namespace corvelle
