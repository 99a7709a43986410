#pragma once

#include <QString>
#include <memory>

class QSettings;

namespace corvelle {

// What the window remembers between runs: the download folder, the number of connections per
// download, the speed limit of all downloads together, the address of an aria2 to hand files to and
// whether a finished download is announced. The aria2 secret is never stored here (see SecretStore).
// Beside the settings file lies the list of the last run.
class Preferences {
 public:
  Preferences();                              // the user's own settings file
  explicit Preferences(const QString& file);  // an INI file of the caller's (tests)
  ~Preferences();
  Preferences(const Preferences&) = delete;
  Preferences& operator=(const Preferences&) = delete;

  [[nodiscard]] QString DownloadFolder() const;  // empty until the user chose one
  void SetDownloadFolder(const QString& folder);
  [[nodiscard]] int Connections() const;  // 1 to 16
  void SetConnections(int connections);
  [[nodiscard]] QString Aria2Address() const;  // empty: no aria2 to hand files to
  void SetAria2Address(const QString& address);
  [[nodiscard]] qint64 SpeedLimit() const;  // bytes a second; 0: none
  void SetSpeedLimit(qint64 bytesPerSecond);
  [[nodiscard]] bool Notify() const;  // announce a finished download while the window is not active
  void SetNotify(bool notify);

  // Where the list is kept: the user's data folder, or beside the caller's settings file.
  [[nodiscard]] QString ListFile() const;

 private:
  std::unique_ptr<QSettings> settings_;
  QString listFile_;
};

}  // namespace corvelle
