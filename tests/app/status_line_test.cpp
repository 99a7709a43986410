#include "app/status_line.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <ostream>
#include <string>
#include <vector>

#include "app/service_window_fixture.h"

namespace corvelle::test {
namespace {

// Every way a run can end, with what the status line says about it. Only a wrong captcha answer adds
// the one box the captcha turn has; nothing else shows a box.
struct EndingRow {
  const char* name;
  share_service::ReplyKind reply;
  int serviceErrno;
  const char* password;  // typed into Txt_Pwd; the share wants "abcd" when `locked`
  bool locked;
  bool captcha;            // the share wants a captcha; the test answers "zzzz"
  const char16_t* surl;    // nullptr: the share set up here
  const char16_t* status;  // what the status line says
  bool row;
};

void PrintTo(const EndingRow& row, std::ostream* out) {
  *out << row.name;
}

using share_service::ReplyKind;

const std::vector<EndingRow> kEndings = {
    {"Resolved", ReplyKind::Files, 0, "", false, false, nullptr, u"已解析：ending.bin", true},
    {"PasswordRejected", ReplyKind::Files, 0, "zzzz", true, false, nullptr, u"密码校验失败", false},
    {"PasswordMissing", ReplyKind::Files, 0, "", true, false, nullptr, u"此分享需要提取码", false},
    {"PasswordOfThree", ReplyKind::Files, 0, "abc", true, false, nullptr, u"提取码应为 4 个字符", false},
    {"PasswordOfFive", ReplyKind::Files, 0, "abcde", true, false, nullptr, u"提取码应为 4 个字符", false},
    {"ShareMissing", ReplyKind::Files, 0, "", false, false, u"NoSuchShare", u"分享页无法使用", false},
    {"ServiceError", ReplyKind::ServiceError, 112, "", false, false, nullptr, u"服务返回错误 112", false},
    {"MalformedReply", ReplyKind::Malformed, 0, "", false, false, nullptr, u"服务的回复无法使用", false},
    {"ReplyWithoutErrno", ReplyKind::NoErrno, 0, "", false, false, nullptr, u"服务的回复无法使用", false},
    {"EmptyList", ReplyKind::EmptyList, 0, "", false, false, nullptr, u"服务的回复中没有下载地址", false},
    {"WrongCaptchaAnswer", ReplyKind::Files, 0, "", false, true, nullptr, u"验证码错误，请再解析一次", false},
};

class AppRunEndingTest : public ServiceWindowFixture, public ::testing::WithParamInterface<EndingRow> {
 protected:
  static constexpr char kEnding[] = "AppEnding";

  std::vector<ShareSetup> Shares() const override {
    const EndingRow& row = GetParam();
    ShareSetup share;
    share.surl = kEnding;
    share.reply = row.reply;
    share.serviceErrno = row.serviceErrno;
    share.password = row.locked ? "abcd" : "";
    share.captcha = row.captcha;
    share.files = {{"ending.bin", 512, kMd5}};
    return {share};
  }
};

TEST_P(AppRunEndingTest, StatusLineSaysHowTheRunEnded) {
  const EndingRow& row = GetParam();
  expectNoRejection_ = row.surl == nullptr;  // the service refuses a share it does not hold
  UseShare(row.surl != nullptr ? QString::fromUtf16(row.surl).toStdString() : std::string(kEnding));
  Password()->setText(QString::fromLatin1(row.password));
  UiScript script;
  if (row.captcha)
    script.When([this] { return PictureShown(); }, [this] { Answer()->setText(QStringLiteral("zzzz")); });
  PressWith(script);

  EXPECT_EQ(Find<QLabel>(u"lbl_Status")->text(), QString::fromUtf16(row.status));
  EXPECT_EQ(Results()->Count(), row.row ? 1 : 0);
  if (row.captcha) {
    ASSERT_EQ(messages_.shown.size(), 1u);
    EXPECT_EQ(messages_.shown[0].text, QStringLiteral("验证码错误.再解析一次."));
  } else {
    EXPECT_TRUE(messages_.shown.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(AppEndings, AppRunEndingTest, ::testing::ValuesIn(kEndings),
                         [](const ::testing::TestParamInfo<EndingRow>& info) { return info.param.name; });

// The line says one thing at a time: the newest message, never glued to an older one, and a download's
// progress ticks only while that download's own message is the newest.
TEST(AppStatusLineTest, ShowsTheNewestMessageAlone) {
  QLabel label;
  StatusLine status(label);
  status.ShowDownload(1, QStringLiteral("正在下载 a.bin"));
  status.ShowProgress(1, QStringLiteral("正在下载 a.bin 10%"));
  EXPECT_EQ(label.text(), QStringLiteral("正在下载 a.bin 10%"));
  status.ShowRun(QStringLiteral("正在加载分享页…"));
  EXPECT_EQ(label.text(), QStringLiteral("正在加载分享页…"));
  status.ShowProgress(1, QStringLiteral("正在下载 a.bin 20%"));  // does not bury what the run says
  EXPECT_EQ(label.text(), QStringLiteral("正在加载分享页…"));
  status.ShowDownload(2, QStringLiteral("b.bin：已校验"));
  status.ShowProgress(1, QStringLiteral("正在下载 a.bin 30%"));
  EXPECT_EQ(label.text(), QStringLiteral("b.bin：已校验"));
  EXPECT_EQ(label.toolTip(), label.text());
}

}  // namespace
}  // namespace corvelle::test
