#pragma once

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTest>
#include <vector>

#include "app/result_model.h"
#include "app/service_window_fixture.h"

namespace corvelle::test {

// Shares whose download links the simulated service serves: the listed MD5 is that of the bytes it
// serves, except where a share says otherwise.
class AppDownloadTest : public ServiceWindowFixture {
 public:
  static constexpr char kFile[] = "AppFile";
  static constexpr char kThrottled[] = "AppThrottled";
  static constexpr char kMismatch[] = "AppMismatch";
  static constexpr char kCrawling[] = "AppCrawling";
  static constexpr char kUnlisted[] = "AppUnlisted";

 protected:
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
    ShareSetup unlisted;  // no usable MD5 listed: nothing to check the file against
    unlisted.surl = kUnlisted;
    unlisted.files = {{"unlisted.bin", 1 << 20, "not-listed"}};
    shares.insert(shares.end(), {file, throttled, mismatch, crawling, unlisted});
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

  RowState State(int row) const { return Results()->Row(row).state; }
  QString StateShown(int row) const { return StateText(Results()->Row(row)); }

  static bool Ended(RowState state) {
    return state == RowState::Verified || state == RowState::DoneUnverified || state == RowState::Mismatch ||
           state == RowState::Failed;
  }

  // Waits until the row's download has ended one way or another.
  void WaitForEnd(int row) const {
    EXPECT_TRUE(QTest::qWaitFor([&] { return Ended(State(row)); }, 60000)) << StateShown(row).toStdString();
  }

  // Waits until the row's download runs and has `bytes` in hand.
  void WaitForBytes(int row, std::int64_t bytes) const {
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          const ResultRow& shown = Results()->Row(row);
          return shown.state == RowState::Downloading && shown.progress.bytesDone >= bytes;
        },
        30000))
        << StateShown(row).toStdString();
  }

  void WaitForState(int row, RowState state) const {
    EXPECT_TRUE(QTest::qWaitFor([&] { return State(row) == state; }, 30000)) << StateShown(row).toStdString();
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

}  // namespace corvelle::test
