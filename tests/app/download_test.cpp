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

#include "app/service_window_fixture.h"
#include "support/aria2_daemon.h"

namespace corvelle::test {
namespace {

// Shares whose download links the simulated service serves: the listed MD5 is that of the bytes it
// serves, except where a share says otherwise.
class AppDownloadTest : public ServiceWindowFixture {
 protected:
  static constexpr char kFile[] = "AppFile";
  static constexpr char kThrottled[] = "AppThrottled";
  static constexpr char kMismatch[] = "AppMismatch";
  static constexpr char kCrawling[] = "AppCrawling";

  std::vector<ShareSetup> Shares() const override {
    std::vector<ShareSetup> shares = ServiceWindowFixture::Shares();
    ShareSetup file;
    file.surl = kFile;
    file.files = {{"report 报告.bin", 3 << 20, ""}};
    ShareSetup throttled;
    throttled.surl = kThrottled;
    throttled.files = {{"throttled.bin", 2 << 20, ""}};
    throttled.download.bytesPerSecond = 1 << 20;
    ShareSetup mismatch;
    mismatch.surl = kMismatch;
    mismatch.files = {{"mismatch.bin", 1 << 20, ""}};
    mismatch.download.wrongMd5 = true;
    ShareSetup crawling;
    crawling.surl = kCrawling;
    crawling.files = {{"crawling.bin", 4 << 20, ""}};
    crawling.download.bytesPerSecond = 256 << 10;
    shares.insert(shares.end(), {file, throttled, mismatch, crawling});
    return shares;
  }

  void SetUp() override {
    ServiceWindowFixture::SetUp();
    folder_ = scratch_.filePath(QStringLiteral("downloads"));
    files_.folder = folder_;
  }

  // Resolves a share into a new row and selects only that row.
  int ResolveRow(const char* surl) {
    UseShare(surl);
    Press();
    const int row = Results()->Count() - 1;
    Select(row >= 0 ? std::vector<int>{row} : std::vector<int>{});
    return row;
  }

  QString State(int row) const { return StateText(Results()->Row(row)); }

  // Waits until the row's download has ended one way or another.
  void WaitForEnd(int row) const {
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          const QString state = State(row);
          return state == QStringLiteral("已校验") || state.startsWith(QStringLiteral("已完成")) ||
                 state.startsWith(QStringLiteral("失败")) || state.startsWith(QStringLiteral("校验失败"));
        },
        60000))
        << State(row).toStdString();
  }

  static QString Md5Of(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    QCryptographicHash hash(QCryptographicHash::Md5);
    hash.addData(&file);
    return QString::fromLatin1(hash.result().toHex());
  }

  QString folder_;
};

TEST_F(AppDownloadTest, DownloadLeavesAVerifiedFileAndTheRowSaysSo) {
  const int row = ResolveRow(kFile);
  ASSERT_EQ(row, 0);
  ChooseFromMenu(u"下载");
  WaitForEnd(row);

  EXPECT_EQ(State(row), QStringLiteral("已校验"));
  const QString saved = QDir(folder_).filePath(QStringLiteral("report 报告.bin"));
  ASSERT_TRUE(QFile::exists(saved));
  EXPECT_EQ(QFile(saved).size(), 3 << 20);
  EXPECT_EQ(Md5Of(saved), Row(row)[2]);
  EXPECT_EQ(QDir(folder_).entryList(QDir::Files), QStringList{QStringLiteral("report 报告.bin")});
  EXPECT_TRUE(Find<QLabel>(u"lbl_Status")->text().contains(QStringLiteral("已校验")));
  EXPECT_TRUE(messages_.shown.empty());

  // The folder was asked for once, starting at the system's download folder, and is remembered.
  ASSERT_EQ(files_.folderStarts.size(), 1u);
  EXPECT_EQ(files_.folderStarts[0], QStandardPaths::writableLocation(QStandardPaths::DownloadLocation));
  EXPECT_EQ(preferences_->DownloadFolder(), folder_);
  files_.folder.clear();
  ChooseFromMenu(u"下载");  // the same file again: already there, nothing fetched, nothing asked
  WaitForEnd(row);
  EXPECT_EQ(State(row), QStringLiteral("已校验"));
  EXPECT_EQ(files_.folderStarts.size(), 1u);
  EXPECT_EQ(QDir(folder_).entryList(QDir::Files).size(), 1);
}

TEST_F(AppDownloadTest, CancelledFolderChooserDownloadsNothing) {
  const int row = ResolveRow(kFile);
  files_.folder.clear();
  ChooseFromMenu(u"下载");
  EXPECT_EQ(files_.folderStarts.size(), 1u);
  EXPECT_TRUE(State(row).isEmpty());
  EXPECT_TRUE(preferences_->DownloadFolder().isEmpty());
}

TEST_F(AppDownloadTest, MismatchedMd5FailsWithItsReasonAndNothingUnderTheFinalName) {
  const int row = ResolveRow(kMismatch);
  ChooseFromMenu(u"下载");
  WaitForEnd(row);
  EXPECT_TRUE(State(row).startsWith(QStringLiteral("校验失败"))) << State(row).toStdString();
  EXPECT_FALSE(QFile::exists(QDir(folder_).filePath(QStringLiteral("mismatch.bin"))));
  EXPECT_TRUE(messages_.shown.empty());
}

TEST_F(AppDownloadTest, DownloadGoesOnWhileFurtherLinksAreResolved) {
  preferences_->SetConnections(1);  // one throttled connection: two seconds for the file
  const int row = ResolveRow(kThrottled);
  ChooseFromMenu(u"下载");
  ASSERT_TRUE(QTest::qWaitFor([&] { return State(row).contains(QLatin1Char('%')); }, 30000));

  UseShare(kOpen);
  Press();
  ASSERT_EQ(Results()->Count(), 2);
  EXPECT_NE(State(row), QStringLiteral("已校验"));  // the resolution did not wait for the download
  WaitForEnd(row);
  EXPECT_EQ(State(row), QStringLiteral("已校验"));
}

TEST_F(AppDownloadTest, ClosingTheWindowStopsADownloadAtOnce) {
  preferences_->SetConnections(1);  // sixteen seconds for the file
  const int row = ResolveRow(kCrawling);
  ChooseFromMenu(u"下载");
  ASSERT_TRUE(QTest::qWaitFor([&] { return State(row).contains(QLatin1Char('%')); }, 30000));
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
  QString SendRow(int row) {
    ChooseFromMenu(u"发送到 aria2");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !State(row).startsWith(QStringLiteral("正在")); }, 30000));
    return State(row);
  }

  testing::Aria2Daemon aria2_{kSecret};
};

TEST_F(AppAria2Test, SentRowArrivesCompleteWithItsListedMd5) {
  ::setenv("CORVELLE_ARIA2_SECRET", kSecret, 1);
  const int row = ResolveRow(kFile);
  const QString state = SendRow(row);
  const QString prefix = QStringLiteral("已交给 aria2（");
  ASSERT_TRUE(state.startsWith(prefix)) << state.toStdString();
  const std::string gid = state.mid(prefix.size()).chopped(1).toStdString();
  EXPECT_EQ(aria2_.WaitForEnd(gid, std::chrono::seconds(30)), "complete");
  const QString saved = QString::fromStdString((aria2_.Folder() / "report 报告.bin").string());
  EXPECT_EQ(Md5Of(saved), Row(row)[2]);
}

TEST_F(AppAria2Test, WrongSecretIsReportedInTheRow) {
  ::setenv("CORVELLE_ARIA2_SECRET", "not-the-secret", 1);
  const int row = ResolveRow(kFile);
  EXPECT_TRUE(SendRow(row).startsWith(QStringLiteral("aria2 失败："))) << State(row).toStdString();
  EXPECT_TRUE(messages_.shown.empty());
}

}  // namespace
}  // namespace corvelle::test
