/*
 * Tests, without a window, the table model that holds result rows, the text that explains download
 * outcomes, and the file store that saves and reloads the row list. RowOf builds a row with fixed
 * MD5 and link values, and the model tests then change it through Change with a callback. The
 * store tests write rows to a list file in a temporary folder and read them back, or read
 * deliberately damaged files. Tests check cell text, tooltips, the progress role, how row ids hold
 * up after removals, and which fields and states survive a save and reload.
 */
#include "app/result_model.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <ostream>
#include <string>
#include <vector>

#include "app/download_reason_text.h"
#include "app/row_store.h"
#include "text/encoding.h"

namespace corvelle::test {
namespace {

// The name and size vary by test, while the MD5 and link are constant, so round-trip comparisons
// check them unchanged.
ResultRow RowOf(Text name, std::int64_t size) {
  ResultRow row;
  row.entry.file_name = std::move(name);
  row.entry.size = size;
  row.entry.md5 = "0123456789abcdef0123456789abcdef";
  // The link keeps a percent-escaped character, which the store test expects back exactly as
  // written.
  row.entry.dlink = "https://d.example/file?fid=1&sign=a%2Fb";
  return row;
}

// The size column keeps the decimal text; its tooltip adds the binary unit that suits it.
struct SizeRow {
  const char* name;
  std::int64_t size;
  const char16_t* tip;
};

void PrintTo(const SizeRow& row, std::ostream* out) {
  *out << row.name;
}

class AppSizeTipTest : public ::testing::TestWithParam<SizeRow> {};

TEST_P(AppSizeTipTest, SizeCellShowsDecimalAndItsTooltipTheUnit) {
  ResultModel model;
  model.Add(RowOf("f.bin", GetParam().size));
  const QModelIndex cell = model.index(0, ResultModel::kSizeColumn);
  EXPECT_EQ(cell.data().toString(), QString::number(GetParam().size));
  EXPECT_EQ(cell.data(Qt::ToolTipRole).toString(), QString::fromUtf16(GetParam().tip));
}

// Below 1024 bytes the tip carries no unit; 1536 is 1.5 × 1024, giving 1.50 KiB; 3 << 20 is
// 3145728, exactly 3.00 MiB; 5368709120 is exactly 5 GiB.
INSTANTIATE_TEST_SUITE_P(AppSizes, AppSizeTipTest,
                         ::testing::Values(SizeRow{"Zero", 0, u"0 字节"},
                                           SizeRow{"Bytes", 1023, u"1023 字节"},
                                           SizeRow{"KiB", 1536, u"1536 字节（1.50 KiB）"},
                                           SizeRow{"MiB", 3 << 20, u"3145728 字节（3.00 MiB）"},
                                           SizeRow{"GiB", 5368709120LL, u"5368709120 字节（5.00 GiB）"}),
                         [](const ::testing::TestParamInfo<SizeRow>& info) { return info.param.name; });

TEST(AppResultModelTest, EveryCellHasItsFullTextAsTooltip) {
  ResultModel model;
  model.Add(RowOf(Utf8ToText("一个很长很长的文件名，列里放不下.bin"), 10));
  // For the name, MD5 and link columns the tooltip must equal the displayed text, so text cut off
  // in the column can still be read in full.
  for (const int column : {ResultModel::kNameColumn, ResultModel::kMd5Column, ResultModel::kLinkColumn}) {
    const QModelIndex cell = model.index(0, column);
    EXPECT_EQ(cell.data(Qt::ToolTipRole), cell.data()) << column;
  }
  // After the change, the state column's tooltip joins the failed state, the reason and the
  // engine's detail text.
  model.Change(1, [](ResultRow& row) {
    row.state = RowState::Failed;
    row.reason = QStringLiteral("下载失败");
    row.detail = QStringLiteral("the server answered 404");
  });
  const QString tip = model.index(0, ResultModel::kStateColumn).data(Qt::ToolTipRole).toString();
  EXPECT_TRUE(tip.startsWith(QStringLiteral("失败：下载失败"))) << tip.toStdString();
  EXPECT_TRUE(tip.contains(QStringLiteral("the server answered 404")));
}

TEST(AppResultModelTest, ProgressShowsOnlyWhileDownloading) {
  ResultModel model;
  const RowId id = model.Add(RowOf("f.bin", 1000));
  const QModelIndex state = model.index(0, ResultModel::kStateColumn);
  // A value of -1 means no progress is shown for a row that is not downloading.
  EXPECT_EQ(state.data(ResultModel::kProgressRole).toInt(), -1);
  model.Change(id, [](ResultRow& row) {
    row.state = RowState::Downloading;
    row.progress.bytesDone = 250;
    row.progress.bytesTotal = 1000;
  });
  // Done bytes are divided by the total and given as a percentage: 250 of 1000 gives 25.
  EXPECT_EQ(state.data(ResultModel::kProgressRole).toInt(), 25);
  model.Change(id, [](ResultRow& row) { row.state = RowState::Paused; });
  // Pausing hides progress even though the byte counts stay set.
  EXPECT_EQ(state.data(ResultModel::kProgressRole).toInt(), -1);
}

TEST(AppResultModelTest, IdsOutliveTheRemovalOfEarlierRows) {
  ResultModel model;
  const RowId first = model.Add(RowOf("a", 1));
  const RowId second = model.Add(RowOf("b", 2));
  // The spy is attached after both Add calls, so only Remove and the two Change calls can be
  // counted.
  QSignalSpy changed(&model, &ResultModel::Changed);
  model.Remove({first});
  // The removed id resolves to -1, while the later row's id now points at index 0.
  EXPECT_EQ(model.IndexOf(first), -1);
  EXPECT_EQ(model.IndexOf(second), 0);
  model.Change(first, [](ResultRow& row) { row.state = RowState::Verified; });  // gone: nothing happens
  model.Change(
      second, [](ResultRow& row) { row.progress.bytesDone = 1; }, false);
  // The single signal must therefore come from Remove.
  EXPECT_EQ(changed.count(), 1);  // a progress tick is not kept, so it is not announced as a change
}

// The engine's reasons reach the user in Chinese; its own English words stay for the tooltip.
struct ReasonRow {
  const char* name;
  DownloadOutcome outcome;
  DownloadFailure failure;
  long refusedStatus;
  const char16_t* text;
};

void PrintTo(const ReasonRow& row, std::ostream* out) {
  *out << row.name;
}

class AppDownloadReasonTest : public ::testing::TestWithParam<ReasonRow> {};

TEST_P(AppDownloadReasonTest, SaysWhyInChinese) {
  DownloadResult result;
  result.outcome = GetParam().outcome;
  result.failure = GetParam().failure;
  result.refusedStatus = GetParam().refusedStatus;
  // The same English reason is set in every row, and none of the expected texts contains it.
  result.reason = "the server answered 404";
  // Verified gives an empty text. A refused failure adds the HTTP status only when one is given. A
  // failure with no kind falls back to the generic text.
  EXPECT_EQ(DownloadReasonText(result), QString::fromUtf16(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(
    AppReasons, AppDownloadReasonTest,
    ::testing::Values(
        ReasonRow{"Verified", DownloadOutcome::Verified, DownloadFailure::None, 0, u""},
        ReasonRow{"Mismatch", DownloadOutcome::Mismatch, DownloadFailure::None, 0, u"MD5 与列出的不符"},
        ReasonRow{"Refused", DownloadOutcome::Failed, DownloadFailure::Refused, 404,
                  u"服务器拒绝了这个文件（HTTP 404）"},
        ReasonRow{"RefusedWithoutStatus", DownloadOutcome::Failed, DownloadFailure::Refused, 0,
                  u"服务器拒绝了这个文件"},
        ReasonRow{"AlreadyRunning", DownloadOutcome::Failed, DownloadFailure::AlreadyRunning, 0,
                  u"这个文件正在别处下载"},
        ReasonRow{"SizeMismatch", DownloadOutcome::Failed, DownloadFailure::SizeMismatch, 0,
                  u"服务器上的文件大小与列出的不符"},
        ReasonRow{"GaveUp", DownloadOutcome::Failed, DownloadFailure::GaveUp, 0, u"多次重试后仍然失败"},
        ReasonRow{"DiskError", DownloadOutcome::Failed, DownloadFailure::DiskError, 0, u"无法写入下载文件夹"},
        ReasonRow{"Unnamed", DownloadOutcome::Failed, DownloadFailure::None, 0, u"下载失败"}),
    [](const ::testing::TestParamInfo<ReasonRow>& info) { return info.param.name; });

class AppRowStoreTest : public ::testing::Test {
 protected:
  // The data folder does not exist until Save or a test creates it.
  QString Path() const { return scratch_.filePath(QStringLiteral("data/list.json")); }
  QTemporaryDir scratch_;
};

TEST_F(AppRowStoreTest, RowsComeBackAsTheyWereAndWhatRanComesBackPaused) {
  std::vector<ResultRow> rows;
  rows.push_back(
      RowOf(std::string("\x81\x30\xff name \xd6\xd0.bin"), 5368709120LL));  // no character for 0xff
  rows[0].shareLink = "https://pan.example/s/1abc";
  rows[0].fileKey = QStringLiteral("7001/9002");
  rows[0].password = "cv24";
  rows[0].state = RowState::Downloading;
  rows[0].folder = QStringLiteral("/home/me/下载");
  rows[0].progress.bytesDone = 4096;
  rows.push_back(RowOf("queued.bin", 1));
  rows[1].state = RowState::Queued;
  rows.push_back(RowOf("done.bin", 2));
  rows[2].state = RowState::Verified;
  rows[2].savedPath = QStringLiteral("/home/me/下载/done.bin");
  rows.push_back(RowOf("failed.bin", 3));
  rows[3].state = RowState::Failed;
  rows[3].reason = QStringLiteral("下载失败");
  rows[3].detail = QStringLiteral("the server answered 404");
  rows.push_back(RowOf("handed.bin", 4));
  rows[4].state = RowState::Handed;
  rows[4].gid = QStringLiteral("2089b05ecca3d829");

  const RowStore store(Path());
  // Save has to create the missing data folder itself, since nothing in this test makes it.
  ASSERT_TRUE(store.Save(rows));
  const std::vector<ResultRow> read = store.Load();
  ASSERT_EQ(read.size(), rows.size());
  // Rows saved as downloading or queued come back paused; verified, failed and handed rows keep
  // their state.
  const std::vector<RowState> states = {RowState::Paused, RowState::Paused, RowState::Verified,
                                        RowState::Failed, RowState::Handed};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(read[i].entry.file_name, rows[i].entry.file_name) << i;
    EXPECT_EQ(read[i].entry.size, rows[i].entry.size) << i;
    EXPECT_EQ(read[i].entry.md5, rows[i].entry.md5) << i;
    EXPECT_EQ(read[i].entry.dlink, rows[i].entry.dlink) << i;
    EXPECT_EQ(read[i].shareLink, rows[i].shareLink) << i;
    EXPECT_EQ(read[i].fileKey, rows[i].fileKey) << i;
    EXPECT_EQ(read[i].password, rows[i].password) << i;
    EXPECT_EQ(read[i].state, states[i]) << i;
    EXPECT_EQ(read[i].folder, rows[i].folder) << i;
    EXPECT_EQ(read[i].savedPath, rows[i].savedPath) << i;
    EXPECT_EQ(read[i].reason, rows[i].reason) << i;
    EXPECT_EQ(read[i].detail, rows[i].detail) << i;
    EXPECT_EQ(read[i].gid, rows[i].gid) << i;
  }
  // The done byte count survives a save and reload, so a paused row can resume from it.
  EXPECT_EQ(read[0].progress.bytesDone, 4096);
}

TEST_F(AppRowStoreTest, PasswordIsKeptOnlyWhereOneWasUsed) {
  const RowStore store(Path());
  ASSERT_TRUE(store.Save({RowOf("open.bin", 1)}));
  QFile file(Path());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // A row without a password leaves no password key anywhere in the written file.
  EXPECT_FALSE(file.readAll().contains("password"));
}

// Files that are not a list of ours give what can be read of them, never a crash.
struct DamagedRow {
  const char* name;
  const char* content;  // nullptr: no file at all
  std::size_t rows;
};

void PrintTo(const DamagedRow& row, std::ostream* out) {
  *out << row.name;
}

class AppDamagedStoreTest : public AppRowStoreTest, public ::testing::WithParamInterface<DamagedRow> {};

TEST_P(AppDamagedStoreTest, GivesTheRowsThatCanBeRead) {
  // A null content writes no file, so Load meets a path that does not exist.
  if (GetParam().content != nullptr) {
    ASSERT_TRUE(QDir().mkpath(scratch_.filePath(QStringLiteral("data"))));
    QFile file(Path());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // An empty content string still creates the file, just with zero bytes.
    file.write(GetParam().content);
  }
  EXPECT_EQ(RowStore(Path()).Load().size(), GetParam().rows);
}

// A top-level object, truncated JSON or garbage gives no rows. In the last case the array holds
// one usable row, one with a non-numeric size and no name, and a bare number, and only the first
// row is kept.
INSTANTIATE_TEST_SUITE_P(
    AppDamagedStores, AppDamagedStoreTest,
    ::testing::Values(DamagedRow{"Missing", nullptr, 0}, DamagedRow{"Empty", "", 0},
                      DamagedRow{"NotJson", "\x01\x02garbage", 0},
                      DamagedRow{"Object", "{\"nameBytes\":\"61\"}", 0},
                      DamagedRow{"Truncated", "[{\"nameBytes\":\"61\",\"size\":1,\"link\":\"x\"},{\"name", 0},
                      DamagedRow{"OneRowUnusable",
                                 "[{\"nameBytes\":\"61\",\"size\":1,\"link\":\"x\"},{\"size\":\"big\"},7]",
                                 1}),
    [](const ::testing::TestParamInfo<DamagedRow>& info) { return info.param.name; });

}  // namespace
}  // namespace corvelle::test
