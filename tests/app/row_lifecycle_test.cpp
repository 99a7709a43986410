#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTest>
#include <charconv>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app/download_window_fixture.h"
#include "app/row_store.h"

namespace corvelle::test {
namespace {

// Body bytes the storage was asked for from the request log's `from` on: the length of every range
// requested of a stored file, the probe's single byte included.
std::int64_t BytesAskedFor(const std::vector<share_service::LoggedRequest>& log, std::size_t from) {
  std::int64_t asked = 0;
  for (std::size_t i = from; i < log.size(); ++i) {
    const std::string& range = log[i].range;
    if (log[i].method != "GET" || log[i].path.rfind("/storage/", 0) != 0 || range.empty()) continue;
    const std::size_t dash = range.find('-');
    std::int64_t first = 0, last = 0;
    std::from_chars(range.data(), range.data() + dash, first);
    std::from_chars(range.data() + dash + 1, range.data() + range.size(), last);
    asked += last - first + 1;
  }
  return asked;
}

class AppRowLifecycleTest : public AppDownloadTest {
 protected:
  static constexpr std::int64_t kCrawlingSize = 4 << 20;

  QString Partial(const char* name) const {
    return QDir(folder_).filePath(QString::fromUtf8(name) + ".part");
  }
  QString Final(const char* name) const { return QDir(folder_).filePath(QString::fromUtf8(name)); }

  // Starts the crawling file and waits until part of it is in.
  int StartCrawling() {
    const int row = ResolveRow(kCrawling);
    ChooseFromMenu(u"下载");
    WaitForBytes(row, 256 << 10);
    return row;
  }

  int StopHalfWay() {
    const int row = StartCrawling();
    ChooseFromMenu(u"停止下载");
    WaitForState(row, RowState::Paused);
    return row;
  }

  // A second window on the same settings and data folder, as at the next start of the program.
  void Restart() {
    window_.reset();
    window_ = std::make_unique<MainWindow>(*resolver_, messages_, files_, *preferences_, desktop_, secrets_);
    window_->show();
  }

  void ExpectResumedToTheEnd(int row, std::int64_t doneBefore) {
    const std::size_t resumedAt = service_->Requests().size();
    Select({row});
    ChooseFromMenu(u"继续下载");
    WaitForEnd(row);
    EXPECT_EQ(State(row), RowState::Verified);
    EXPECT_EQ(Md5Of(Final("crawling.bin")), Row(row)[2]);
    EXPECT_FALSE(QFile::exists(Partial("crawling.bin")));
    // Only what was missing is asked for again.
    EXPECT_LE(BytesAskedFor(service_->Requests(), resumedAt), kCrawlingSize - doneBefore + 1);
  }
};

TEST_F(AppRowLifecycleTest, StoppedDownloadKeepsItsPartialAndResumesWhereItStopped) {
  const int row = StopHalfWay();
  const std::int64_t done = Results()->Row(row).progress.bytesDone;
  EXPECT_GT(done, 0);
  EXPECT_TRUE(QFile::exists(Partial("crawling.bin")));
  EXPECT_FALSE(QFile::exists(Final("crawling.bin")));
  ExpectResumedToTheEnd(row, done);
}

TEST_F(AppRowLifecycleTest, RowsComeBackAfterARestartAndARunningDownloadComesBackPaused) {
  const int crawling = StartCrawling();
  const int open = ResolveRow(kOpen);
  ASSERT_EQ(crawling, 0);
  ASSERT_EQ(open, 1);
  const std::vector<QStringList> before = {Row(0), Row(1)};

  // Every change is on disk at once, as a crash would find it: the running download is there already.
  const std::vector<ResultRow> onDisk = RowStore(preferences_->ListFile()).Load();
  ASSERT_EQ(onDisk.size(), 2u);
  EXPECT_EQ(onDisk[0].state, RowState::Paused);
  EXPECT_EQ(onDisk[0].folder, folder_);

  Restart();  // the download is still running when the window goes
  ASSERT_EQ(Results()->Count(), 2);
  EXPECT_EQ(State(crawling), RowState::Paused);
  EXPECT_EQ(State(open), RowState::Resolved);
  for (int row = 0; row < 2; ++row) {
    EXPECT_EQ(Row(row).mid(0, 4), before[static_cast<std::size_t>(row)].mid(0, 4));
  }
  EXPECT_EQ(Results()->Row(crawling).folder, folder_);
  EXPECT_EQ(Results()->Row(crawling).shareLink,
            service_->HttpOrigin() + share_service::SimulatedShareService::LinkPath(kCrawling));
  ExpectResumedToTheEnd(crawling, Results()->Row(crawling).progress.bytesDone);

  Restart();  // the finished row is kept as finished
  EXPECT_EQ(State(crawling), RowState::Verified);
}

TEST_F(AppRowLifecycleTest, ClearFinishedTakesOffOnlyTheFinishedRows) {
  const int file = ResolveRow(kFile);
  ChooseFromMenu(u"下载");
  WaitForEnd(file);
  (void)ResolveRow(kOpen);
  ChooseFromMenu(u"清除已完成");
  ASSERT_EQ(Results()->Count(), 1);
  EXPECT_EQ(Row(0)[0], QStringLiteral("open.bin"));
  EXPECT_TRUE(QFile::exists(Final("report 报告.bin")));  // the file itself stays
}

TEST_F(AppRowLifecycleTest, OpenFolderShowsTheFolderTheFileWasSavedIn) {
  const int row = ResolveRow(kFile);
  ChooseFromMenu(u"下载");
  WaitForEnd(row);
  ChooseFromMenu(u"打开所在文件夹");
  ASSERT_EQ(desktop_.folders.size(), 1u);
  EXPECT_EQ(QDir(desktop_.folders[0]), QDir(folder_));
}

TEST_F(AppRowLifecycleTest, DeleteKeyRemovesTheSelectedRows) {
  (void)ResolveRow(kOpen);
  (void)ResolveRow(kFile);
  Select({0});
  List()->setFocus();
  QApplication::setActiveWindow(window_.get());
  QTest::keyClick(List(), Qt::Key_Delete);
  ASSERT_EQ(Results()->Count(), 1);
  EXPECT_EQ(Row(0)[0], QStringLiteral("report 报告.bin"));
}

// Removing a row, stopped or still running, with or without its file.
struct RemoveRow {
  const char* name;
  bool running;
  bool withFiles;
};

void PrintTo(const RemoveRow& row, std::ostream* out) {
  *out << row.name;
}

class AppRemoveRowTest : public AppRowLifecycleTest, public ::testing::WithParamInterface<RemoveRow> {};

TEST_P(AppRemoveRowTest, RowGoesAndThePartialStaysUnlessAskedToGoToo) {
  const RemoveRow& row = GetParam();
  const int index = row.running ? StartCrawling() : StopHalfWay();
  ChooseFromMenu(row.withFiles ? u"删除（连同文件）" : u"删除");
  EXPECT_EQ(Results()->Count(), 0);
  const QString partial = Partial("crawling.bin");
  if (row.withFiles) {
    // A running download lets go of its files first; they go once it has.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return !QFile::exists(partial) && !QFile::exists(partial + ".json"); }, 10000));
  } else {
    // Let a running download wind down, then its partial is still there to resume from.
    QTest::qWait(300);
    EXPECT_TRUE(QFile::exists(partial));
  }
  EXPECT_FALSE(QFile::exists(Final("crawling.bin")));
  (void)index;
}

const std::vector<RemoveRow> kRemovals = {
    {"Stopped", false, false},
    {"StoppedWithFiles", false, true},
    {"Running", true, false},
    {"RunningWithFiles", true, true},
};

INSTANTIATE_TEST_SUITE_P(AppRemovals, AppRemoveRowTest, ::testing::ValuesIn(kRemovals),
                         [](const ::testing::TestParamInfo<RemoveRow>& info) { return info.param.name; });

// Every way a download ends, with the state its row takes and the notice the desktop shows while the
// window is not the active one.
struct EndingRow {
  const char* name;
  const char* surl;
  bool blockedFolder;  // the download folder cannot be made: the download fails
  RowState state;
};

void PrintTo(const EndingRow& row, std::ostream* out) {
  *out << row.name;
}

class AppDownloadEndingTest : public AppRowLifecycleTest, public ::testing::WithParamInterface<EndingRow> {
 protected:
  // Another window takes the focus, as when the user works elsewhere.
  void LookAway() {
    elsewhere_ = std::make_unique<QWidget>();
    elsewhere_->show();
    QApplication::setActiveWindow(elsewhere_.get());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window_->isActiveWindow(); }, 5000));
  }

  void EndDownload() {
    const EndingRow& ending = GetParam();
    if (ending.blockedFolder) {
      QFile blocker(scratch_.filePath(QStringLiteral("blocker")));
      ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
      files_.folder = scratch_.filePath(QStringLiteral("blocker/downloads"));
    }
    row_ = ResolveRow(ending.surl);
    ChooseFromMenu(u"下载");
    // The closing menu hands the focus back to the window; the user keeps it elsewhere.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          if (elsewhere_) QApplication::setActiveWindow(elsewhere_.get());
          return Ended(State(row_));
        },
        60000));
  }

  std::unique_ptr<QWidget> elsewhere_;
  int row_ = -1;
};

TEST_P(AppDownloadEndingTest, RowTakesItsStateAndTheDesktopIsToldWhileTheWindowIsInactive) {
  const EndingRow& ending = GetParam();
  LookAway();
  EndDownload();
  EXPECT_EQ(State(row_), ending.state);
  EXPECT_EQ(Results()->Row(row_).reason.isEmpty(), ending.state != RowState::Failed);
  ASSERT_EQ(desktop_.notices.size(), 1u);
  EXPECT_TRUE(desktop_.notices[0].contains(Row(row_)[0])) << desktop_.notices[0].toStdString();
}

TEST_P(AppDownloadEndingTest, NoNoticeWhenTurnedOffOrWhileTheWindowIsActive) {
  preferences_->SetNotify(false);
  LookAway();
  EndDownload();
  preferences_->SetNotify(true);
  elsewhere_.reset();
  QApplication::setActiveWindow(window_.get());
  ASSERT_TRUE(QTest::qWaitFor([&] { return window_->isActiveWindow(); }, 5000));
  ChooseFromMenu(u"下载");
  WaitForEnd(row_);
  EXPECT_TRUE(desktop_.notices.empty());
}

const std::vector<EndingRow> kDownloadEndings = {
    {"Verified", AppDownloadTest::kFile, false, RowState::Verified},
    {"NotVerified", AppDownloadTest::kUnlisted, false, RowState::DoneUnverified},
    {"Mismatch", AppDownloadTest::kMismatch, false, RowState::Mismatch},
    {"Failed", AppDownloadTest::kOpen, true, RowState::Failed},
};

INSTANTIATE_TEST_SUITE_P(AppDownloadEndings, AppDownloadEndingTest, ::testing::ValuesIn(kDownloadEndings),
                         [](const ::testing::TestParamInfo<EndingRow>& info) { return info.param.name; });

// Shares whose download links expire, so that a download meets a link the storage no longer honours.
class AppExpiredLinkTest : public AppRowLifecycleTest {
 protected:
  static constexpr char kExpiring[] = "AppExpiring";  // cut once after 2 MiB, past the link's life
  static constexpr char kExpiringResume[] = "AppExpiringResume";  // resumed after its link expired
  static constexpr char kStillborn[] = "AppStillborn";
  static constexpr char kExpiringCaptcha[] = "AppExpiringCaptcha";  // renewed through a captcha turn // every
                                                                    // link expires as it is handed out
  static constexpr std::int64_t kSize = 3 << 20;

  std::vector<ShareSetup> Shares() const override {
    std::vector<ShareSetup> shares = AppDownloadTest::Shares();
    ShareSetup expiring;
    expiring.surl = kExpiring;
    expiring.password = "cv24";  // renewed with the same password
    expiring.files = {{"expiring.bin", kSize, ""}};
    expiring.download.bytesPerSecond = 1 << 20;
    expiring.download.dropAfterBytes = 2 << 20;
    expiring.download.linkLifetime = std::chrono::milliseconds(1500);
    ShareSetup resumed;
    resumed.surl = kExpiringResume;
    resumed.files = {{"resumed.bin", kSize, ""}};
    resumed.download.bytesPerSecond = 1 << 20;
    resumed.download.linkLifetime = std::chrono::milliseconds(2500);
    ShareSetup stillborn;
    stillborn.surl = kStillborn;
    stillborn.files = {{"stillborn.bin", 1024, ""}};
    stillborn.download.linkLifetime = std::chrono::milliseconds(1);
    ShareSetup captcha = expiring;
    captcha.surl = kExpiringCaptcha;
    captcha.password.clear();
    captcha.captcha = true;
    captcha.files = {{"captcha-expiring.bin", kSize, ""}};
    shares.insert(shares.end(), {expiring, resumed, stillborn, captcha});
    return shares;
  }

  void SetUp() override {
    AppRowLifecycleTest::SetUp();
    preferences_->SetConnections(1);  // one stream: the bytes on the wire say exactly what was fetched
  }

  // Body bytes the storage sent, and how many requests it answered.
  std::pair<std::int64_t, std::int64_t> StorageTraffic() const {
    std::int64_t bytes = 0, requests = 0;
    for (const auto& request : service_->Requests()) {
      if (request.method != "GET" || request.path.rfind("/storage/", 0) != 0) continue;
      bytes += request.bytesSent;
      ++requests;
    }
    return {bytes, requests};
  }
};

TEST_F(AppExpiredLinkTest, LinkThatExpiresMidDownloadIsRenewedAndTheDoneBytesAreNotFetchedAgain) {
  Password()->setText(QStringLiteral("cv24"));
  const int row = ResolveRow(kExpiring);
  ASSERT_EQ(row, 0);
  const QString firstLink = Row(row)[3];
  ChooseFromMenu(u"下载");
  WaitForEnd(row);
  EXPECT_EQ(State(row), RowState::Verified) << StateShown(row).toStdString();
  EXPECT_EQ(Md5Of(Final("expiring.bin")), Row(row)[2]);
  EXPECT_GE(PageRequests(kExpiring), 2u);  // the share was resolved again
  EXPECT_NE(Row(row)[3], firstLink);       // and the row now holds the new link
  const auto [bytes, requests] = StorageTraffic();
  EXPECT_LE(bytes, kSize + requests);  // every byte once; the probes ask one byte each
  EXPECT_TRUE(messages_.shown.empty());
}

TEST_F(AppExpiredLinkTest, RowResumedAfterARestartRenewsItsExpiredLinkAtTheFirstRequest) {
  const int row = ResolveRow(kExpiringResume);
  ChooseFromMenu(u"下载");
  WaitForBytes(row, 256 << 10);
  Restart();
  ASSERT_EQ(State(row), RowState::Paused);
  const std::int64_t done = Results()->Row(row).progress.bytesDone;
  QTest::qWait(2600);  // the link's life runs out while the program is away
  const std::size_t resumedAt = service_->Requests().size();
  Select({row});
  ChooseFromMenu(u"继续下载");
  WaitForEnd(row);
  EXPECT_EQ(State(row), RowState::Verified) << StateShown(row).toStdString();
  EXPECT_EQ(Md5Of(Final("resumed.bin")), Row(row)[2]);
  EXPECT_EQ(PageRequests(kExpiringResume), 2u);
  EXPECT_LE(BytesAskedFor(service_->Requests(), resumedAt), kSize - done + 1);
}

TEST_F(AppExpiredLinkTest, RenewalAsksForTheCaptchaWhenTheServiceWantsOne) {
  // Every captcha turn, the first resolution's and the renewal's, is answered as the user would.
  UiScript answers;
  const auto answer = [this] { Answer()->setText(QString::fromStdString(service_->LastCaptchaAnswer())); };
  answers.When([this] { return PictureShown(); }, answer)
      .When([this] { return !PictureShown(); }, [] {})
      .When([this] { return PictureShown(); }, answer);
  answers.Start([this] {
    if (window_) window_->close();
  });
  const int row = ResolveRow(kExpiringCaptcha);
  ASSERT_EQ(row, 0);
  ChooseFromMenu(u"下载");
  WaitForEnd(row);
  EXPECT_EQ(State(row), RowState::Verified) << StateShown(row).toStdString();
  EXPECT_TRUE(answers.AllStarted());
  EXPECT_EQ(Md5Of(Final("captcha-expiring.bin")), Row(row)[2]);
  EXPECT_EQ(Requests("/api/sharedownload").size(), 4u);  // two resolutions, each asked and then answered
}

TEST_F(AppExpiredLinkTest, LinkRefusedRightAfterItsRenewalIsNotRenewedAgain) {
  const int row = ResolveRow(kStillborn);
  ChooseFromMenu(u"下载");
  WaitForEnd(row);
  EXPECT_EQ(State(row), RowState::Failed);
  EXPECT_EQ(PageRequests(kStillborn), 2u);  // one renewal, then the row gives up
}

}  // namespace
}  // namespace corvelle::test
