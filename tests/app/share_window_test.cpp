// Whole shares in the window: one row per file named by its path inside the share, a status line that
// counts files and folders, one captcha turn per request that wants one, and downloads that keep the
// share's folders, on disk and through aria2.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTest>
#include <chrono>
#include <cstdlib>

#include "app/result_model.h"
#include "app/service_window_fixture.h"
#include "support/aria2_daemon.h"

namespace corvelle::test {
namespace {

using share_service::SharedFolder;

// Share names added by Shares below and passed to UseShare to point the window at them.
constexpr char kTree[] = "AppTree";
constexpr char kBatches[] = "AppBatches";
constexpr char kHalf[] = "AppHalf";

// Row names in the order the window lists them: the top-level file first, then the folder's files,
// then its subfolder's, each as its path inside the share with / between parts; the same strings
// name the files on disk after a download.
const QStringList kTreePaths{QStringLiteral("top.txt"), QStringLiteral("文档/a.txt"),
                             QStringLiteral("文档/b.txt"), QStringLiteral("文档/c.txt"),
                             QStringLiteral("文档/sub/d.txt")};

// Hex MD5 of a file's contents, or an empty string when it cannot be opened, so a missing file
// fails the comparison with the row's MD5 cell.
QString Md5Of(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  QCryptographicHash hash(QCryptographicHash::Md5);
  hash.addData(&file);
  return QString::fromLatin1(hash.result().toHex());
}

class AppShareTest : public ServiceWindowFixture {
 protected:
  std::vector<ShareSetup> Shares() const override {
    std::vector<ShareSetup> shares = ServiceWindowFixture::Shares();
    ShareSetup tree;
    tree.surl = kTree;
    tree.sharerFolder = "/mine";
    tree.folders = {SharedFolder{"\xe6\x96\x87\xe6\xa1\xa3",  // 文档
                                 {{"a.txt", 1000, ""}, {"b.txt", 2000, ""}, {"c.txt", 3000, ""}},
                                 {SharedFolder{"sub", {{"d.txt", 4000, ""}}, {}, 0}},
                                 0}};
    tree.files = {{"top.txt", 500, ""}};
    ShareSetup batches;
    batches.surl = kBatches;
    // 250 files of 1 to 250 bytes; the captcha test answers two captcha turns while they are
    // resolved.
    for (int i = 0; i < 250; ++i) batches.files.push_back({"f" + std::to_string(i) + ".bin", i + 1, ""});
    batches.captchaFromBatch = 2;
    ShareSetup half;
    half.surl = kHalf;
    // The folder built with 2 as its last field is the one the status reports as unreadable; its
    // file never gets a row.
    half.folders = {SharedFolder{"broken", {{"lost.txt", 1, ""}}, {}, 2},
                    SharedFolder{"fine", {{"kept.txt", 1, ""}}, {}, 0}};
    shares.insert(shares.end(), {tree, batches, half});
    return shares;
  }

  QStringList Names() const {
    QStringList names;
    // The name cell of every row, in row order.
    for (int row = 0; row < Results()->Count(); ++row) names << Row(row)[ResultModel::kNameColumn];
    return names;
  }
  QString Status() const { return Find<QLabel>(u"lbl_Status")->text(); }
  RowState State(int row) const { return Results()->Row(row).state; }

  void SelectAll() const {
    std::vector<int> rows;
    for (int row = 0; row < Results()->Count(); ++row) rows.push_back(row);
    Select(rows);
  }
};

TEST_F(AppShareTest, OneRowPerFileNamedByItsPathAndTheStatusCounts) {
  UseShare(kTree);
  Press();
  EXPECT_EQ(Names(), kTreePaths);
  // Row 4 is 文档/sub/d.txt; the status counts 2 folders, 文档 and sub, and the sharer's /mine appears
  // in no name.
  EXPECT_EQ(Row(4)[1], QStringLiteral("4000"));
  EXPECT_EQ(Status(), QStringLiteral("共 5 个文件，2 个文件夹"));
  EXPECT_TRUE(messages_.shown.empty());
}

TEST_F(AppShareTest, ShareOfOneFileSaysItsName) {
  UseShare(kOpen);
  Press();
  EXPECT_EQ(Names(), QStringList{QStringLiteral("open.bin")});
  // A share of one file gets its name in the status instead of counts.
  EXPECT_EQ(Status(), QStringLiteral("已解析：open.bin"));
}

TEST_F(AppShareTest, FailedFolderIsCountedAndTheRestListed) {
  UseShare(kHalf);
  Press();
  EXPECT_EQ(Names(), QStringList{QStringLiteral("fine/kept.txt")});
  // broken is still counted among the 2 folders, and its failure gets a count of its own.
  EXPECT_EQ(Status(), QStringLiteral("共 1 个文件，2 个文件夹，1 个文件夹未能读取"));
}

TEST_F(AppShareTest, EachRequestThatWantsACaptchaGetsItsTurn) {
  UseShare(kBatches);
  UiScript script;
  script
      .When([this] { return PictureShown(); },
            [this] { Answer()->setText(QString::fromStdString(service_->LastCaptchaAnswer())); })
      .When(
          [this] {
            // The second turn waits for a second captcha fetch and a shown picture with an empty
            // answer, so it does not act on the first turn's picture or answer.
            return Requests("/api/getvcode").size() == 2 && Answer()->text().isEmpty() && PictureShown();
          },
          [this] { Answer()->setText(QString::fromStdString(service_->LastCaptchaAnswer())); });
  PressWith(script);
  EXPECT_EQ(Results()->Count(), 250);
  EXPECT_EQ(Status(), QStringLiteral("共 250 个文件，0 个文件夹"));
  // No captcha is left on show once the run ends.
  EXPECT_FALSE(PictureShown());
  EXPECT_TRUE(messages_.shown.empty());
}

TEST_F(AppShareTest, DownloadKeepsTheFolders) {
  UseShare(kTree);
  Press();
  const QString folder = scratch_.filePath(QStringLiteral("downloads"));
  // The scripted chooser answers with this folder when the download asks for one.
  files_.folder = folder;
  SelectAll();
  ChooseFromMenu(u"下载");
  for (int row = 0; row < kTreePaths.size(); ++row) {
    // Each row gets its own wait of up to 60 s; on a miss the row's state cell is printed.
    EXPECT_TRUE(QTest::qWaitFor([&] { return State(row) == RowState::Verified; }, 60000))
        << kTreePaths[row].toStdString() << ": " << Row(row)[ResultModel::kStateColumn].toStdString();
    EXPECT_EQ(Md5Of(QDir(folder).filePath(kTreePaths[row])), Row(row)[2]) << kTreePaths[row].toStdString();
  }
}

TEST_F(AppShareTest, Aria2GetsThePathInsideTheShare) {
  testing::Aria2Daemon aria2("share-secret");
  ASSERT_TRUE(aria2.Running());
  preferences_->SetAria2Address(QString::fromStdString(aria2.RpcUrl()));
  ::setenv("CORVELLE_ARIA2_SECRET", "share-secret", 1);
  UseShare(kTree);
  Press();
  Select({4});
  ChooseFromMenu(u"发送到 aria2");
  // Waits for the row to leave Resolved and Handing, the states before and during the hand-over,
  // and then requires Handed.
  EXPECT_TRUE(QTest::qWaitFor([&] { return State(4) != RowState::Resolved && State(4) != RowState::Handing; },
                              30000));
  ASSERT_EQ(State(4), RowState::Handed) << Row(4)[ResultModel::kStateColumn].toStdString();
  const std::string gid = Results()->Row(4).gid.toStdString();
  // The gid held by the row is what aria2 reports on; the file must land under aria2's folder at
  // its path inside the share.
  EXPECT_EQ(aria2.WaitForEnd(gid, std::chrono::seconds(30)), "complete");
  EXPECT_EQ(Md5Of(QString::fromStdString((aria2.Folder() / "\xe6\x96\x87\xe6\xa1\xa3/sub/d.txt").string())),
            Row(4)[2]);
  ::unsetenv("CORVELLE_ARIA2_SECRET");
}

}  // namespace
}  // namespace corvelle::test
