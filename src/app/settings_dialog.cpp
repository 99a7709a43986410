/*
 * Edits the preferences in a form: the constructor fills each control from Preferences and the
 * secret store, and accept writes all of them back before closing, while Cancel writes nothing.
 * The folder chooser opens at the nearest existing folder of the typed text, found by
 * ExistingFolderFor. Each control gets an object name through Named and is owned by the dialog.
 */
#include "app/settings_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QVBoxLayout>

#include "app/file_chooser.h"
#include "app/preferences.h"
#include "app/secret_store.h"

namespace corvelle {
namespace {

constexpr int kMostConnections = 16;
constexpr int kKiB = 1024;
constexpr int kMinimumWidth = 480;
// 0 shows the special text and means no limit; the value is in KiB, e.g. 512 is stored as 524288
// bytes.
constexpr int kMostKiBPerSecond = 1024 * 1024;  // 1 GiB/s: beyond any link, so in effect no limit

template <typename Control>
Control* Named(QWidget* parent, const char* name) {
  // Created with the dialog as parent, so the dialog deletes it.
  auto* control = new Control(parent);
  control->setObjectName(QString::fromLatin1(name));
  return control;
}

}  // namespace

// Example: for "/home/a/dl/new" where only "/home/a" exists, the loop climbs to "/home/a"; a
// relative path is first made absolute against the current directory.
QString ExistingFolderFor(const QString& folder) {
  if (!folder.isEmpty()) {
    // Up from the folder set until one exists; the root is no place to start a download folder from.
    QFileInfo candidate(QDir::cleanPath(QFileInfo(folder).absoluteFilePath()));
    while (!candidate.isDir() && !candidate.isRoot()) candidate = QFileInfo(candidate.absolutePath());
    // If the climb ends at the root, or the folder is empty, the system's download folder is used
    // instead.
    if (candidate.isDir() && !candidate.isRoot()) return candidate.absoluteFilePath();
  }
  return QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
}

SettingsDialog::SettingsDialog(QWidget* parent, Preferences& preferences, SecretStore& secrets,
                               FileChooser& files)
    : QDialog(parent), preferences_(preferences), secrets_(secrets), files_(files) {
  setObjectName(QStringLiteral("SettingsDialog"));
  setWindowTitle(QStringLiteral("设置"));

  folder_ = Named<QLineEdit>(this, "folder");
  folder_->setText(preferences_.DownloadFolder());
  folder_->setPlaceholderText(QStringLiteral("第一次下载时询问"));
  // Shows the start of a long path rather than its end.
  folder_->setCursorPosition(0);
  auto* choose = Named<QPushButton>(this, "chooseFolder");
  choose->setText(QStringLiteral("选择…"));
  connect(choose, &QPushButton::clicked, this, &SettingsDialog::OnChooseFolder);
  auto* folderRow = new QHBoxLayout;
  folderRow->addWidget(folder_, 1);
  folderRow->addWidget(choose);

  connections_ = Named<QSpinBox>(this, "connections");
  connections_->setRange(1, kMostConnections);
  connections_->setValue(preferences_.Connections());

  speedLimit_ = Named<QSpinBox>(this, "speedLimit");
  speedLimit_->setRange(0, kMostKiBPerSecond);
  speedLimit_->setSuffix(QStringLiteral(" KiB/s"));
  speedLimit_->setSpecialValueText(QStringLiteral("不限"));
  // Truncates to whole KiB: 1500 bytes shows as 1 and is saved back as 1024.
  speedLimit_->setValue(static_cast<int>(preferences_.SpeedLimit() / kKiB));

  aria2Address_ = Named<QLineEdit>(this, "aria2Address");
  aria2Address_->setText(preferences_.Aria2Address());
  aria2Address_->setPlaceholderText(QStringLiteral("http://127.0.0.1:6800/jsonrpc"));
  aria2Secret_ = Named<QLineEdit>(this, "aria2Secret");
  aria2Secret_->setEchoMode(QLineEdit::Password);
  // This may run a keyring job and wait for it before the dialog opens.
  aria2Secret_->setText(secrets_.Read());

  notify_ = Named<QCheckBox>(this, "notify");
  notify_->setText(QStringLiteral("下载结束时通知"));
  notify_->setChecked(preferences_.Notify());

  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("下载文件夹:"), folderRow);
  form->addRow(QStringLiteral("连接数:"), connections_);
  form->addRow(QStringLiteral("总速度上限:"), speedLimit_);
  form->addRow(QStringLiteral("aria2 地址:"), aria2Address_);
  form->addRow(QStringLiteral("aria2 密钥:"), aria2Secret_);
  form->addRow(QString(), notify_);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &SettingsDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &SettingsDialog::reject);

  // Wide enough for a download folder's path to be read at a glance.
  setMinimumWidth(kMinimumWidth);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(buttons);
}

void SettingsDialog::OnChooseFolder() {
  const QString chosen =
      files_.ChooseFolder(this, QStringLiteral("下载到"), ExistingFolderFor(folder_->text()));
  // An empty answer (the chooser cancelled) leaves the field unchanged.
  if (!chosen.isEmpty()) folder_->setText(chosen);
}

void SettingsDialog::accept() {
  // Surrounding spaces are trimmed; an empty field is stored empty.
  preferences_.SetDownloadFolder(folder_->text().trimmed());
  preferences_.SetConnections(connections_->value());
  // Widened to qint64 before multiplying, so the byte count is computed in 64 bits.
  preferences_.SetSpeedLimit(static_cast<qint64>(speedLimit_->value()) * kKiB);
  preferences_.SetAria2Address(aria2Address_->text().trimmed());
  preferences_.SetNotify(notify_->isChecked());
  // Written only when changed, so an unchanged dialog leaves the keyring alone; clearing the field
  // deletes the kept secret through Write.
  if (aria2Secret_->text() != secrets_.Read()) secrets_.Write(aria2Secret_->text());
  QDialog::accept();
}

}  // namespace corvelle
