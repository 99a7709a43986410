#pragma once

#include <QString>
#include <memory>

class QSettings;

namespace corvelle {

// What the window remembers between runs, and nothing else: the download folder, the number of
// connections per download and the address of an aria2 to hand files to. The aria2 secret is never
// stored; it comes from CORVELLE_ARIA2_SECRET.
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

 private:
  std::unique_ptr<QSettings> settings_;
};

}  // namespace corvelle
