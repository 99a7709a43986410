#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QStandardPaths>
#include <QTest>
#include <chrono>
#include <cstdlib>
#include <vector>

#include "app/download_window_fixture.h"
#include "support/aria2_daemon.h"

namespace corvelle::test {
namespace {

TEST_F(AppDownloadTest, DownloadLeavesAVerifiedFileAndTheRowSaysSo) {
  const int row = ResolveRow(kFile);
  ASSERT_EQ(row, 0);
  ChooseFromMenu(u"下载");
  WaitForEnd(row);

  EXPECT_EQ(State(row), RowState::Verified);
  const QString saved = QDir(folder_).filePath(QStringLiteral("report 报告.bin"));
  ASSERT_TRUE(QFile::exists(saved));
  EXPECT_EQ(QFile(saved).size(), 3 << 20);
  EXPECT_EQ(Md5Of(saved), Row(row)[2]);
  EXPECT_EQ(QDir(folder_).entryList(QDir::Files), QStringList{QStringLiteral("report 报告.bin")});
  EXPECT_TRUE(Find<QLabel>(u"lbl_Status")->text().contains(QStringLiteral("已校验")));
  // It names the file and where it went.
  EXPECT_TRUE(Find<QLabel>(u"lbl_Status")->text().contains(QStringLiteral("report 报告.bin")));
  EXPECT_TRUE(Find<QLabel>(u"lbl_Status")->text().contains(saved));
  EXPECT_TRUE(messages_.shown.empty());

  // The folder was asked for once, starting at the system's download folder, and is remembered.
  ASSERT_EQ(files_.folderStarts.size(), 1u);
  EXPECT_EQ(files_.folderStarts[0], QStandardPaths::writableLocation(QStandardPaths::DownloadLocation));
  EXPECT_EQ(preferences_->DownloadFolder(), folder_);
  files_.folder.clear();
  ChooseFromMenu(u"下载");  // the same file again: already there, nothing fetched, nothing asked
  WaitForEnd(row);
  EXPECT_EQ(State(row), RowState::Verified);
  EXPECT_EQ(files_.folderStarts.size(), 1u);
  EXPECT_EQ(QDir(folder_).entryList(QDir::Files).size(), 1);
}

TEST_F(AppDownloadTest, CancelledFolderChooserDownloadsNothing) {
  const int row = ResolveRow(kFile);
  files_.folder.clear();
  ChooseFromMenu(u"下载");
  EXPECT_EQ(files_.folderStarts.size(), 1u);
  EXPECT_EQ(State(row), RowState::Resolved);
  EXPECT_TRUE(preferences_->DownloadFolder().isEmpty());
}

TEST_F(AppDownloadTest, MismatchedMd5FailsWithItsReasonAndNothingUnderTheFinalName) {
  const int row = ResolveRow(kMismatch);
  ChooseFromMenu(u"下载");
  WaitForEnd(row);
  EXPECT_EQ(State(row), RowState::Mismatch);
  EXPECT_FALSE(QFile::exists(QDir(folder_).filePath(QStringLiteral("mismatch.bin"))));
  EXPECT_TRUE(messages_.shown.empty());
}

TEST_F(AppDownloadTest, DownloadGoesOnWhileFurtherLinksAreResolved) {
  preferences_->SetConnections(1);  // one throttled connection: two seconds for the file
  const int row = ResolveRow(kThrottled);
  ChooseFromMenu(u"下载");
  WaitForBytes(row, 1);

  UseShare(kOpen);
  Press();
  ASSERT_EQ(Results()->Count(), 2);
  EXPECT_NE(State(row), RowState::Verified);  // the resolution did not wait for the download
  WaitForEnd(row);
  EXPECT_EQ(State(row), RowState::Verified);
}

TEST_F(AppDownloadTest, ClosingTheWindowStopsADownloadAtOnce) {
  preferences_->SetConnections(1);  // sixteen seconds for the file
  const int row = ResolveRow(kCrawling);
  ChooseFromMenu(u"下载");
  WaitForBytes(row, 1);
  QElapsedTimer closing;
  closing.start();
  window_->close();
  window_.reset();
  EXPECT_LT(closing.elapsed(), 3000);  // a generous bound, far below what the rest of the file takes
  EXPECT_FALSE(QFile::exists(QDir(folder_).filePath(QStringLiteral("crawling.bin"))));
}

TEST_F(AppDownloadTest, SendToAria2IsOfferedOnlyWithAnAddress) {
  (void)ResolveRow(kFile);
  ChooseFromMenu(u"复制链接");  // opens the menu as the user would
  auto* menu = window_->findChild<QMenu*>(QStringLiteral("Menu"));
  ASSERT_NE(menu, nullptr);
  const auto offered = [&] {
    for (QAction* action : menu->actions()) {
      if (action->text() == QStringLiteral("发送到 aria2")) return action->isVisible();
    }
    return false;
  };
  EXPECT_FALSE(offered());
  preferences_->SetAria2Address(QStringLiteral("http://127.0.0.1:6800/jsonrpc"));
  ChooseFromMenu(u"复制链接");
  EXPECT_TRUE(offered());
}

// A real aria2 takes the row and fetches the file from the simulated service with the row's headers.
class AppAria2Test : public AppDownloadTest {
 protected:
  static constexpr char kSecret[] = "window-secret";

  void SetUp() override {
    AppDownloadTest::SetUp();
    ASSERT_TRUE(aria2_.Running());
    preferences_->SetAria2Address(QString::fromStdString(aria2_.RpcUrl()));
  }

  void TearDown() override {
    ::unsetenv("CORVELLE_ARIA2_SECRET");
    AppDownloadTest::TearDown();
  }

  // Hands the row to aria2 and waits for its answer: the row's state once it has one.
  RowState SendRow(int row) {
    ChooseFromMenu(u"发送到 aria2");
    EXPECT_TRUE(QTest::qWaitFor([&] { return State(row) != RowState::Handing; }, 30000));
    return State(row);
  }

  testing::Aria2Daemon aria2_{kSecret};
};

TEST_F(AppAria2Test, SentRowArrivesCompleteWithItsListedMd5) {
  ::setenv("CORVELLE_ARIA2_SECRET", kSecret, 1);
  const int row = ResolveRow(kFile);
  ASSERT_EQ(SendRow(row), RowState::Handed) << StateShown(row).toStdString();
  const std::string gid = Results()->Row(row).gid.toStdString();
  ASSERT_FALSE(gid.empty());
  EXPECT_EQ(aria2_.WaitForEnd(gid, std::chrono::seconds(30)), "complete");
  const QString saved = QString::fromStdString((aria2_.Folder() / "report 报告.bin").string());
  EXPECT_EQ(Md5Of(saved), Row(row)[2]);
}

TEST_F(AppAria2Test, WrongSecretIsReportedInTheRow) {
  ::setenv("CORVELLE_ARIA2_SECRET", "not-the-secret", 1);
  const int row = ResolveRow(kFile);
  EXPECT_EQ(SendRow(row), RowState::HandoffFailed);
  EXPECT_FALSE(Results()->Row(row).reason.isEmpty());
  EXPECT_TRUE(messages_.shown.empty());
}

}  // namespace
}  // namespace corvelle::test
