#pragma once

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QSpinBox;

namespace corvelle {

class FileChooser;
class Preferences;
class SecretStore;

// "设置": the download folder (with a chooser), the connections per download, the speed limit of all
// downloads together, the aria2 address and secret, and whether a finished download is announced.
// Accepting writes them all; the secret goes to the store, never to the settings file.
class SettingsDialog final : public QDialog {
  Q_OBJECT

 public:
  SettingsDialog(QWidget* parent, Preferences& preferences, SecretStore& secrets, FileChooser& files);

  void accept() override;

 private:
  void OnChooseFolder();

  Preferences& preferences_;
  SecretStore& secrets_;
  FileChooser& files_;
  QLineEdit* folder_ = nullptr;
  QSpinBox* connections_ = nullptr;
  QSpinBox* speedLimit_ = nullptr;  // KiB a second
  QLineEdit* aria2Address_ = nullptr;
  QLineEdit* aria2Secret_ = nullptr;
  QCheckBox* notify_ = nullptr;
};

// Where a folder chooser should open for `folder`: the folder itself, else its nearest existing parent,
// else the system's download folder.
[[nodiscard]] QString ExistingFolderFor(const QString& folder);

}  // namespace corvelle
