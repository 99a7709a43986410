#pragma once

#include <QWidget>
#include <memory>

#include "app/resolve_workflow.h"
#include "app/row_downloads.h"
#include "app/status_line.h"

class QAction;
class QCloseEvent;
class QKeyEvent;
class QMenu;
class QPoint;

namespace corvelle {

class FileChooser;
class MessageBox;
class Preferences;
class ShareResolver;

// The program's one window: the share link, password and captcha boxes, the captcha picture, the Parse
// and About buttons, the result list with its menu, and the status line under the list. Every control
// carries its name as its object name.
class MainWindow final : public QWidget {
  Q_OBJECT

 public:
  MainWindow(ShareResolver& resolver, MessageBox& messages, FileChooser& files, Preferences& preferences);
  ~MainWindow() override;

  // True while a press of Parse is being worked on, the captcha turn included.
  [[nodiscard]] bool Resolving() const;

 signals:
  void RunFinished();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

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

  MessageBox& messages_;
  FileChooser& files_;
  Preferences& preferences_;
  ResolveControls controls_;
  QMenu* menu_ = nullptr;
  QAction* sendToAria2_ = nullptr;  // offered only when an aria2 address is set
  std::unique_ptr<StatusLine> status_;
  std::unique_ptr<ResolveWorkflow> workflow_;
  std::unique_ptr<RowDownloads> downloads_;
};

// Shows MainWindow and runs the event loop until no window is left; the loop's exit code (0 when the
// window was closed).
[[nodiscard]] int RunMainWindow(ShareResolver& resolver, MessageBox& messages, FileChooser& files,
                                Preferences& preferences);

}  // namespace corvelle
