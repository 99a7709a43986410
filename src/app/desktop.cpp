#include "app/desktop.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QIcon>
#include <QSystemTrayIcon>
#include <QUrl>

namespace corvelle {

SystemDesktop::SystemDesktop() = default;

SystemDesktop::~SystemDesktop() {
  delete tray_;
}

void SystemDesktop::OpenFolder(const QString& folder) {
  QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

void SystemDesktop::Notify(const QString& title, const QString& text) {
  if (!QSystemTrayIcon::isSystemTrayAvailable() && !QSystemTrayIcon::supportsMessages()) return;
  if (tray_ == nullptr) {
    // A balloon needs an icon to come from; the program's own, shown only while there is news.
    tray_ = new QSystemTrayIcon(QIcon::fromTheme(QStringLiteral("corvelle"), QGuiApplication::windowIcon()));
    tray_->setToolTip(QStringLiteral("Corvelle"));
  }
  tray_->show();
  tray_->showMessage(title, text, QSystemTrayIcon::Information);
}

}  // namespace corvelle
