// The link box takes links as people paste them: chat text with the code beside the link, ?pwd=, blanks
// around, several links at once. The box keeps the link alone, the code goes to the password box.
#include <gtest/gtest.h>

#include <QLabel>
#include <string>
#include <vector>

#include "app/service_window_fixture.h"
#include "row_name.h"

namespace corvelle::test {
namespace {

constexpr char kLocked[] = "AppLocked";
constexpr char kLockedPassword[] = "wxyz";

class AppPastedLinksFixture : public ServiceWindowFixture {
 protected:
  std::vector<ShareSetup> Shares() const override {
    std::vector<ShareSetup> shares = ServiceWindowFixture::Shares();
    ShareSetup locked;
    locked.surl = kLocked;
    locked.password = kLockedPassword;
    locked.files = {{"locked.bin", 4096, kMd5}};
    shares.push_back(locked);
    ShareSetup other;
    other.surl = "AppOther";
    other.password = "abcd";
    other.files = {{"other.bin", 8192, kMd5}};
    shares.push_back(other);
    return shares;
  }
};

// A pasted text and the boxes after the run: "{}" stands for the protected share's link.
struct PasteRow {
  const char* name;
  std::string pasted;
  const char* password;  // typed into Txt_Pwd before the press
};

void PrintTo(const PasteRow& row, std::ostream* os) {
  *os << row.name;
}

const PasteRow kPastes[] = {
    {"ChatText", "链接: {} 提取码: wxyz 复制这段内容后打开百度网盘手机App，操作更方便哦", ""},
    {"ChatTextCodeOnNextLine", "链接：{}\n提取码：wxyz", ""},
    {"PwdOnTheLink", "{}?pwd=wxyz", ""},
    {"CodeAfterTheLink", "{} wxyz", ""},
    {"BlanksAroundAndTypedPassword", "  {} \t", "wxyz"},
    {"PastedCodeWinsOverTypedOne", "{}?pwd=wxyz", "zzzz"},
};

class AppPasteTest : public AppPastedLinksFixture, public ::testing::WithParamInterface<PasteRow> {};

TEST_P(AppPasteTest, ResolvesTheProtectedShareAndSplitsTheBoxes) {
  std::string pasted = GetParam().pasted;
  pasted.replace(pasted.find("{}"), 2, LinkOf(kLocked));
  Url()->setText(QString::fromStdString(pasted));
  Password()->setText(QString::fromLatin1(GetParam().password));
  Press();
  ASSERT_EQ(Results()->Count(), 1) << StatusText().toStdString();
  EXPECT_EQ(Row(0)[0], QStringLiteral("locked.bin"));
  EXPECT_EQ(Url()->text().toStdString(), LinkOf(kLocked));
  EXPECT_EQ(Password()->text(), QString::fromLatin1(kLockedPassword));
}

INSTANTIATE_TEST_SUITE_P(Pastes, AppPasteTest, ::testing::ValuesIn(kPastes), RowName());

using AppPastedLinksTest = AppPastedLinksFixture;

TEST_F(AppPastedLinksTest, SeveralLinksResolveOneAfterAnotherEachWithItsPassword) {
  Url()->setText(QString::fromStdString("1. " + LinkOf(kLocked) + " 提取码: wxyz\n2. " + LinkOf("AppOther") +
                                        "?pwd=abcd\n3. " + LinkOf(kOpen)));
  Press();
  ASSERT_EQ(Results()->Count(), 3) << StatusText().toStdString();
  EXPECT_EQ(Row(0)[0], QStringLiteral("locked.bin"));
  EXPECT_EQ(Row(1)[0], QStringLiteral("other.bin"));
  EXPECT_EQ(Row(2)[0], QStringLiteral("open.bin"));
  // The open share went out without a password: none was written with it and none was typed.
  EXPECT_EQ(Requests("/share/verify").size(), 2u);
}

TEST_F(AppPastedLinksTest, TextWithoutAShareLinkSendsNothing) {
  Url()->setText(QStringLiteral("hello world"));
  Press();
  EXPECT_EQ(StatusText(), QStringLiteral("这不是分享链接"));
  EXPECT_TRUE(service_->Requests().empty());
  EXPECT_EQ(Url()->text(), QStringLiteral("hello world"));  // left for the user to mend
}

TEST_F(AppPastedLinksTest, ProtectedShareWithoutPasswordSaysSo) {
  UseShare(kLocked);
  Press();
  EXPECT_EQ(StatusText(), QStringLiteral("此分享需要提取码"));
  EXPECT_EQ(Results()->Count(), 0);
}

TEST_F(AppPastedLinksTest, UnreachableServiceSaysWhy) {
  expectNoRejection_ = false;
  // The service's own port, stopped: nothing listens there any more.
  const std::string link = LinkOf(kOpen);
  service_->Stop();
  Url()->setText(QString::fromStdString(link));
  Press();
  EXPECT_EQ(StatusText(), QStringLiteral("无法连接服务：连接被拒绝"));
  EXPECT_TRUE(messages_.shown.empty());
}

}  // namespace
}  // namespace corvelle::test
