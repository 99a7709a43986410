/*
 * Keeps the window's settings in an INI file through QSettings and works out where the saved list
 * lives. Each getter reads its value afresh on every call, so a setter's value shows up on the
 * next read with nothing cached here. Numbers are clamped both when written and when read, so a
 * hand-edited file cannot push them out of range. The default constructor uses the per-user INI
 * file named for the program and puts the list in the app data folder. The file constructor puts
 * the list in a data folder beside the given file.
 */
#include "app/preferences.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <algorithm>

namespace corvelle {
namespace {

constexpr char kFolderKey[] = "download/folder";
constexpr char kConnectionsKey[] = "download/connections";
constexpr char kAria2Key[] = "aria2/address";
constexpr char kSpeedLimitKey[] = "download/speedLimit";
constexpr char kNotifyKey[] = "download/notify";
constexpr char kListFileName[] = "list.json";
// Used when the connections key is missing or is not a number.
constexpr int kDefaultConnections = 8;
constexpr int kMostConnections = 16;

}  // namespace

Preferences::Preferences()
    : settings_(std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                            QStringLiteral("corvelle"), QStringLiteral("corvelle"))),
      listFile_(
          QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).filePath(kListFileName)) {}

Preferences::Preferences(const QString& file)
    : settings_(std::make_unique<QSettings>(file, QSettings::IniFormat)),
      listFile_(QFileInfo(file).dir().filePath(QStringLiteral("data/") + kListFileName)) {}

Preferences::~Preferences() = default;

QString Preferences::DownloadFolder() const {
  return settings_->value(kFolderKey).toString();
}

void Preferences::SetDownloadFolder(const QString& folder) {
  settings_->setValue(kFolderKey, folder);
}

int Preferences::Connections() const {
  bool number = false;
  // For example, a stored 40 gives 16, a stored 0 gives 1, and "abc" or a missing key gives 8.
  const int connections = settings_->value(kConnectionsKey).toInt(&number);
  // A hand-edited file may say anything; out of range falls back into it rather than failing.
  return number ? std::clamp(connections, 1, kMostConnections) : kDefaultConnections;
}

void Preferences::SetConnections(int connections) {
  // Clamped here as well, so the file itself only ever holds a value from 1 to 16.
  settings_->setValue(kConnectionsKey, std::clamp(connections, 1, kMostConnections));
}

QString Preferences::Aria2Address() const {
  // Trimmed so that an address of only spaces counts as empty, which hides the aria2 menu item.
  return settings_->value(kAria2Key).toString().trimmed();
}

void Preferences::SetAria2Address(const QString& address) {
  settings_->setValue(kAria2Key, address);
}

qint64 Preferences::SpeedLimit() const {
  bool number = false;
  const qint64 limit = settings_->value(kSpeedLimitKey).toLongLong(&number);
  // A negative, missing or non-numeric value all read as 0, meaning no limit.
  return number ? std::max<qint64>(limit, 0) : 0;
}

void Preferences::SetSpeedLimit(qint64 bytesPerSecond) {
  settings_->setValue(kSpeedLimitKey, std::max<qint64>(bytesPerSecond, 0));
}

bool Preferences::Notify() const {
  // Announcing is on unless the key was written as false.
  return settings_->value(kNotifyKey, true).toBool();
}

void Preferences::SetNotify(bool notify) {
  settings_->setValue(kNotifyKey, notify);
}

QString Preferences::ListFile() const {
  return listFile_;
}

}  // namespace corvelle
