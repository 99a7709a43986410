#pragma once

#include <QString>

class QSystemTrayIcon;

namespace corvelle {

// What the window asks of the desktop around it: a file manager and notifications. Tests record the
// requests instead.
class Desktop {
 public:
  virtual ~Desktop() = default;
  // Shows the folder in the system's file manager.
  virtual void OpenFolder(const QString& folder) = 0;
  virtual void Notify(const QString& title, const QString& text) = 0;
};

// The real desktop: QDesktopServices and the system tray's message balloon (which the freedesktop
// notification service shows where there is one).
class SystemDesktop final : public Desktop {
 public:
  SystemDesktop();
  ~SystemDesktop() override;
  SystemDesktop(const SystemDesktop&) = delete;
  SystemDesktop& operator=(const SystemDesktop&) = delete;

  void OpenFolder(const QString& folder) override;
  void Notify(const QString& title, const QString& text) override;

 private:
  QSystemTrayIcon* tray_ = nullptr;  // made on the first notification
};

}  // namespace corvelle
