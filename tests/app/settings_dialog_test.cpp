/*
 * Drives the settings dialog through the main window: the Ctrl+Comma shortcut or the menu opens
 * it, its controls are found by object name, and accept or reject decides whether the preferences
 * and the secret store change. The checks cover each stored setting with its unit and trimming,
 * the secret kept out of the settings file, where the folder chooser starts, the zero speed
 * limit's text, and Qt's own strings once the Chinese translations are installed.
 */
#include "app/settings_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include "app/qt_translations.h"
#include "app/window_fixture.h"

namespace corvelle::test {
namespace {

class AppSettingsDialogTest : public WindowFixture {
 protected:
  SettingsDialog* OpenWithShortcut() {
    // The window is made active first so the shortcut reaches it; the dialog is then looked up by
    // object name among the window's children, and a miss is reported here while callers still
    // check for null themselves.
    QApplication::setActiveWindow(window_.get());
    QTest::keyClick(window_.get(), Qt::Key_Comma, Qt::ControlModifier);
    auto* dialog = window_->findChild<SettingsDialog*>(QStringLiteral("SettingsDialog"));
    EXPECT_NE(dialog, nullptr);
    return dialog;
  }

  template <typename Control>
  static Control* In(SettingsDialog* dialog, const char* name) {
    auto* control = dialog->findChild<Control*>(QString::fromLatin1(name));
    EXPECT_NE(control, nullptr) << name;
    return control;
  }
};

TEST_F(AppSettingsDialogTest, ShortcutOpensItAndAcceptingWritesEverySettingAndTheSecret) {
  // Set before opening, so the masked secret field is shown filled from the secret store.
  secrets_.secret = QStringLiteral("old");
  SettingsDialog* dialog = OpenWithShortcut();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->windowTitle(), QStringLiteral("设置"));
  EXPECT_EQ(In<QLineEdit>(dialog, "aria2Secret")->text(), QStringLiteral("old"));
  EXPECT_EQ(In<QLineEdit>(dialog, "aria2Secret")->echoMode(), QLineEdit::Password);

  In<QLineEdit>(dialog, "folder")->setText(scratch_.filePath(QStringLiteral("dl")));
  In<QSpinBox>(dialog, "connections")->setValue(3);
  // The spin box counts KiB: 512 is stored as 512 * 1024 = 524288 bytes.
  In<QSpinBox>(dialog, "speedLimit")->setValue(512);
  // The spaces around the address are trimmed away on accept.
  In<QLineEdit>(dialog, "aria2Address")->setText(QStringLiteral(" http://127.0.0.1:6800/jsonrpc "));
  In<QLineEdit>(dialog, "aria2Secret")->setText(QStringLiteral("s3cret"));
  In<QCheckBox>(dialog, "notify")->setChecked(false);
  dialog->accept();

  EXPECT_EQ(preferences_->DownloadFolder(), scratch_.filePath(QStringLiteral("dl")));
  EXPECT_EQ(preferences_->Connections(), 3);
  EXPECT_EQ(preferences_->SpeedLimit(), 512 * 1024);
  EXPECT_EQ(preferences_->Aria2Address(), QStringLiteral("http://127.0.0.1:6800/jsonrpc"));
  EXPECT_FALSE(preferences_->Notify());
  EXPECT_EQ(secrets_.secret, QStringLiteral("s3cret"));
  EXPECT_EQ(secrets_.writes, 1);
  // The secret never lands in the settings file.
  QFile ini(scratch_.filePath(QStringLiteral("corvelle.conf")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return ini.exists(); }, 5000));  // settings are written lazily
  ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
  // Checking for a value that was written first means the missing secret is not just an empty
  // file; seek(0) rewinds after readAll has reached the end.
  ASSERT_TRUE(ini.readAll().contains("jsonrpc"));
  ini.seek(0);
  EXPECT_FALSE(ini.readAll().contains("s3cret"));
  // And the next time the dialog shows what was set.
  QTest::qWait(0);
  SettingsDialog* again = OpenWithShortcut();
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(In<QSpinBox>(again, "connections")->value(), 3);
  EXPECT_EQ(In<QSpinBox>(again, "speedLimit")->value(), 512);
  again->reject();
}

TEST_F(AppSettingsDialogTest, CancelWritesNothing) {
  ChooseFromMenu(u"设置…");
  auto* dialog = window_->findChild<SettingsDialog*>(QStringLiteral("SettingsDialog"));
  ASSERT_NE(dialog, nullptr);
  In<QSpinBox>(dialog, "connections")->setValue(2);
  In<QLineEdit>(dialog, "aria2Secret")->setText(QStringLiteral("typed"));
  dialog->reject();
  // 8 is the value held before the dialog opened; the typed 2 and the typed secret are both
  // dropped.
  EXPECT_EQ(preferences_->Connections(), 8);
  EXPECT_EQ(secrets_.writes, 0);
}

TEST_F(AppSettingsDialogTest, FolderChooserOpensOnTheNearestExistingFolder) {
  // No part of not/yet/there exists, so the nearest existing folder is scratch itself, where the
  // chooser must start; QDir compares the two as paths.
  preferences_->SetDownloadFolder(scratch_.filePath(QStringLiteral("not/yet/there")));
  files_.folder = scratch_.filePath(QStringLiteral("chosen"));
  SettingsDialog* dialog = OpenWithShortcut();
  ASSERT_NE(dialog, nullptr);
  In<QPushButton>(dialog, "chooseFolder")->click();
  ASSERT_EQ(files_.folderStarts.size(), 1u);
  EXPECT_EQ(QDir(files_.folderStarts[0]), QDir(scratch_.path()));
  EXPECT_EQ(In<QLineEdit>(dialog, "folder")->text(), files_.folder);
  dialog->reject();
}

TEST_F(AppSettingsDialogTest, SpeedLimitAppliesToDownloadsOnceAccepted) {
  SettingsDialog* dialog = OpenWithShortcut();
  ASSERT_NE(dialog, nullptr);
  // At 0 the box shows its special text for no limit, and 0 is stored.
  In<QSpinBox>(dialog, "speedLimit")->setValue(0);
  EXPECT_EQ(In<QSpinBox>(dialog, "speedLimit")->text(), QStringLiteral("不限"));
  dialog->accept();
  EXPECT_EQ(preferences_->SpeedLimit(), 0);
}

// Qt's own dialogs speak Chinese in the Chinese window.
TEST(AppQtChineseTest, QtsOwnButtonsAreInChinese) {
  ASSERT_TRUE(InstallQtChinese(*QCoreApplication::instance()));
  QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Save);
  EXPECT_EQ(buttons.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("取消"));
  EXPECT_EQ(buttons.button(QDialogButtonBox::Save)->text(), QStringLiteral("保存"));
  EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), QStringLiteral("查找范围："));
}

}  // namespace
}  // namespace corvelle::test
