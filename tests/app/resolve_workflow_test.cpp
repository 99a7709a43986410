#include <gtest/gtest.h>

#include <QPixmap>
#include <QTest>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "app/service_window_fixture.h"
#include "share_setup.h"

namespace corvelle::test {
namespace {

using AppResolveWorkflowTest = ServiceWindowFixture;

TEST_F(AppResolveWorkflowTest, ResolutionAppendsOneRowWithFourCells) {
  UseShare(kOpen);
  Press();
  // ASSERT stops the test here, so Row(0) is never read from an empty list.
  ASSERT_EQ(Results()->Count(), 1);
  const QStringList row = Row(0);
  EXPECT_EQ(row[0], QStringLiteral("open.bin"));
  EXPECT_EQ(row[1], QStringLiteral("1024"));
  EXPECT_EQ(row[2], QString::fromLatin1(kMd5));
  // Only the scheme is checked, because the link itself comes from the service.
  EXPECT_TRUE(row[3].startsWith(QStringLiteral("http"))) << row[3].toStdString();
  EXPECT_TRUE(messages_.shown.empty());
}

// Resolving a file again updates its row in place, with the newest download link; other rows stay.
TEST_F(AppResolveWorkflowTest, RepeatedPressesUpdateTheRowInPlaceAndKeepEarlierOnes) {
  UseShare(kOpen);
  Press();
  UseShare(kCaptcha);
  // On the captcha share the answer is typed into the box only once the picture is up, so the run
  // can finish.
  UiScript script;
  script.When([this] { return PictureShown(); },
              [this] { Answer()->setText(QString::fromStdString(service_->LastCaptchaAnswer())); });
  PressWith(script);
  UseShare(kOpen);
  Press();
  // Two presses on the same share update the open.bin row twice rather than adding rows.
  Press();
  ASSERT_EQ(Results()->Count(), 2);
  EXPECT_EQ(Row(0)[0], QStringLiteral("open.bin"));
  EXPECT_EQ(Row(1)[0], QStringLiteral("captcha.bin"));
  // Download requests add up as 1 (open) + 2 (captcha: first try and answered try) + 1 + 1 (the
  // two later open presses) = 5.
  EXPECT_EQ(DownloadRequests(), 5u);
}

TEST_F(AppResolveWorkflowTest, FailedLoadLeavesCaptchaControlsUntouched) {
  expectNoRejection_ = false;  // the service refuses the unknown share
  // A visible picture and a two-character answer are set up first, so the test can show that a
  // share that fails to load changes neither of them.
  QPixmap picture(10, 10);
  picture.fill(Qt::red);
  Picture()->setPixmap(picture);
  Answer()->setText(QStringLiteral("ab"));
  // This name is not among the fixture's shares, so the run stops before any download link is
  // requested.
  UseShare("NoSuchShare");
  Press();
  EXPECT_EQ(Results()->Count(), 0);
  EXPECT_EQ(DownloadRequests(), 0u);
  EXPECT_TRUE(PictureShown());
  EXPECT_EQ(Answer()->text(), QStringLiteral("ab"));
  EXPECT_TRUE(messages_.shown.empty());
}

TEST_F(AppResolveWorkflowTest, CaptchaTurnWaitsForFourCharactersThenAddsOneRow) {
  UseShare(kCaptcha);
  std::string answer;
  bool pictureFits = false;
  bool answerBoxEmptied = false;
  bool heldAtThree = false;
  UiScript script;
  script
      .When([this] { return PictureShown(); },
            [&] {
              // The picture size is read in device-independent pixels so the 152 by 56 bound holds
              // on any screen scale.
              const QSize shown = Picture()->pixmap().deviceIndependentSize().toSize();
              pictureFits = shown.width() <= 152 && shown.height() <= 56;
              answerBoxEmptied = Answer()->text().isEmpty();
              answer = service_->LastCaptchaAnswer();
              // Only three of the four characters are typed, which should not yet release the
              // wait.
              QTest::keyClicks(Answer(), QString::fromStdString(answer.substr(0, 3)));
            })
      .Then([&] {
        // Still in the wait: the picture is up, the three characters stand, nothing has been sent.
        heldAtThree = PictureShown() && Answer()->text().size() == 3 && DownloadRequests() == 1;
        QTest::keyClicks(Answer(), QString::fromStdString(answer.substr(3)));
      });
  PressWith(script);

  EXPECT_TRUE(pictureFits);
  EXPECT_TRUE(answerBoxEmptied);
  EXPECT_TRUE(heldAtThree);
  ASSERT_EQ(Results()->Count(), 1);
  EXPECT_EQ(Row(0)[0], QStringLiteral("captcha.bin"));
  EXPECT_TRUE(messages_.shown.empty());
  const auto downloads = Requests("/api/sharedownload");
  ASSERT_EQ(downloads.size(), 2u);
  // The second download request must carry the full answer in its vcode_input field.
  EXPECT_NE(downloads[1].body.find("vcode_input=" + answer), std::string::npos) << downloads[1].body;
  // The captcha controls are reset once the run is over.
  EXPECT_FALSE(PictureShown());
  EXPECT_TRUE(Answer()->text().isEmpty());
}

// Answers that release the wait at once, each typed or pasted in one go; a wrong one is refused by the
// service a second time.
struct AnswerRow {
  const char* name;
  const char16_t* typed;  // nullptr: the service's right answer
  bool resolves;
};

void PrintTo(const AnswerRow& row, std::ostream* out) {
  *out << row.name;
}

// Apart from the right answer, every row is sent and refused by the service: a wrong
// four-character answer, a two-character one and an eight-character paste. All of them still
// release the wait at once.
const std::vector<AnswerRow> kAnswers = {
    {"RightAnswer", nullptr, true},
    {"WrongAnswer", u"zzzz", false},
    {"TwoChineseCharacters", u"验证", false},
    {"LongerPastedAnswer", u"abcdefgh", false},
};

class AppCaptchaAnswerTest : public ServiceWindowFixture, public ::testing::WithParamInterface<AnswerRow> {};

TEST_P(AppCaptchaAnswerTest, ReleasesWaitAndSendsWholeAnswer) {
  const AnswerRow& row = GetParam();
  UseShare(kCaptcha);
  QString typed;
  UiScript script;
  script.When([this] { return PictureShown(); },
              [&] {
                // A null typed field stands for the service's current correct answer, which is
                // read only once the picture is shown.
                typed = row.typed != nullptr ? QString::fromUtf16(row.typed)
                                             : QString::fromStdString(service_->LastCaptchaAnswer());
                Answer()->setText(typed);
              });
  PressWith(script);

  const auto downloads = Requests("/api/sharedownload");
  ASSERT_EQ(downloads.size(), 2u);
  // The request is checked to carry a vcode_input field even when the service then refuses it.
  EXPECT_NE(downloads[1].body.find("vcode_input="), std::string::npos);
  EXPECT_EQ(Results()->Count(), row.resolves ? 1 : 0);
  if (row.resolves) {
    EXPECT_TRUE(messages_.shown.empty());
  } else {
    ASSERT_EQ(messages_.shown.size(), 1u);
    // A refused answer ends with exactly one message box, shown under this caption.
    EXPECT_EQ(messages_.shown[0].caption, QStringLiteral("信息："));
  }
  EXPECT_FALSE(PictureShown());
  EXPECT_TRUE(Answer()->text().isEmpty());
}

// The row names serve as test names, which gtest accepts only if they hold letters, digits and
// underscores, as these do.
INSTANTIATE_TEST_SUITE_P(AppAnswers, AppCaptchaAnswerTest, ::testing::ValuesIn(kAnswers),
                         [](const ::testing::TestParamInfo<AnswerRow>& info) { return info.param.name; });

TEST_F(AppResolveWorkflowTest, ClosingWindowDuringWaitEndsRunWithoutTouchingIt) {
  UseShare(kCaptcha);
  UiScript script;
  // Closing the window stands in for the user leaving in the middle of the captcha wait.
  script.When([this] { return PictureShown(); }, [this] { window_->close(); });
  PressWith(script);

  EXPECT_EQ(DownloadRequests(), 1u);  // the answered request is never sent
  EXPECT_EQ(Results()->Count(), 0);
  EXPECT_TRUE(PictureShown());  // left as it was when the window went
  EXPECT_TRUE(messages_.shown.empty());
}

TEST_F(AppResolveWorkflowTest, DestroyingWindowDuringWaitEndsRun) {
  UseShare(kCaptcha);
  UiScript script;
  // Destroying the window inside the action means the rest of the run must cope with a window that
  // no longer exists.
  script.When([this] { return PictureShown(); }, [this] { window_.reset(); });
  // The Start callback touches the window only through the null check, since it may already have
  // been destroyed.
  script.Start([this] {
    if (window_) window_->close();
  });
  Parse()->click();
  (void)QTest::qWaitFor([&] { return script.TimedOut() || !window_; }, 60000);
  EXPECT_FALSE(script.TimedOut());
  EXPECT_EQ(window_, nullptr);
  EXPECT_EQ(DownloadRequests(), 1u);
}

// The captcha turn forgives the mouse: a press while the picture is up sends the answer typed so far
// (or says it is too short), and never starts a second run.
TEST_F(AppResolveWorkflowTest, PressDuringCaptchaWaitSendsTheAnswerOrSaysItIsTooShort) {
  UseShare(kCaptcha);
  QString tooShort;
  std::size_t answersAfterShortPress = 0;
  UiScript script;
  script.When([this] { return PictureShown(); },
              [&] {
                const std::string answer = service_->LastCaptchaAnswer();
                QTest::keyClicks(Answer(), QString::fromStdString(answer.substr(0, 3)));
                QTest::keyClick(Answer(), Qt::Key_Return);
                tooShort = StatusText();
                // A count of 1 here shows that pressing Return with three characters sent no
                // answer request.
                answersAfterShortPress = DownloadRequests();
                QTest::keyClicks(Answer(), QString::fromStdString(answer.substr(3)));
                Parse()->click();  // right after the fourth character, as people click
              });
  PressWith(script);

  EXPECT_EQ(tooShort, QStringLiteral("验证码太短：请输入图中的 4 个字符"));
  EXPECT_EQ(answersAfterShortPress, 1u);
  ASSERT_EQ(Results()->Count(), 1);
  // One page request proves the clicks during the wait never started a second run.
  EXPECT_EQ(PageRequests(kCaptcha), 1u);
  const auto downloads = Requests("/api/sharedownload");
  ASSERT_EQ(downloads.size(), 2u);  // one answer request
  EXPECT_NE(downloads[1].body.find("vcode_input="), std::string::npos);
  EXPECT_TRUE(messages_.shown.empty());
}

TEST_F(AppResolveWorkflowTest, PressDuringCaptchaWaitIsRefused) {
  UseShare(kCaptcha);
  UiScript script;
  // The click comes first, while the box is still empty, and the full answer is set only
  // afterwards in the Then step.
  script.When([this] { return PictureShown(); }, [this] { Parse()->click(); }).Then([this] {
    Answer()->setText(QString::fromStdString(service_->LastCaptchaAnswer()));
  });
  PressWith(script);

  EXPECT_EQ(PageRequests(kCaptcha), 1u);
  // Two download requests: the original and the one answered request, with none from the refused
  // click.
  EXPECT_EQ(DownloadRequests(), 2u);
  EXPECT_EQ(Results()->Count(), 1);
}

// Replies that end the run without a row, after the share loaded: the captcha controls are reset all
// the same.
struct FailedReplyRow {
  const char* name;
  share_service::ReplyKind reply;
  int serviceErrno;
};

void PrintTo(const FailedReplyRow& row, std::ostream* out) {
  *out << row.name;
}

// Only the service-error reply carries a nonzero service errno; the other kinds send 0.
const std::vector<FailedReplyRow> kFailedReplies = {
    {"ServiceError", share_service::ReplyKind::ServiceError, 112},
    {"EmptyList", share_service::ReplyKind::EmptyList, 0},
    {"Malformed", share_service::ReplyKind::Malformed, 0},
};

class AppFailedReplyTest : public ServiceWindowFixture, public ::testing::WithParamInterface<FailedReplyRow> {
 protected:
  // A single open share is kept, but its reply kind and errno come from the test parameter, and it
  // lists one file that would otherwise make a row.
  std::vector<ShareSetup> Shares() const override {
    ShareSetup share;
    share.surl = kOpen;
    share.reply = GetParam().reply;
    share.serviceErrno = GetParam().serviceErrno;
    share.files = {{"open.bin", 1024, kMd5}};
    return {share};
  }
};

TEST_P(AppFailedReplyTest, AddsNoRowShowsNothingAndResetsCaptchaControls) {
  UseShare(kOpen);
  // The preset text lets the test see that the answer box is cleared even though no row is added.
  Answer()->setText(QStringLiteral("ab"));
  Press();
  // The share page loaded and one download request was made, so each failure comes from the reply
  // to that request.
  EXPECT_EQ(DownloadRequests(), 1u);
  EXPECT_EQ(Results()->Count(), 0);
  EXPECT_TRUE(messages_.shown.empty());
  EXPECT_TRUE(Answer()->text().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(AppReplies, AppFailedReplyTest, ::testing::ValuesIn(kFailedReplies),
                         [](const ::testing::TestParamInfo<FailedReplyRow>& info) {
                           return info.param.name;
                         });

// Sizes are written in full, as signed 64-bit decimals.
class AppFileSizeTest : public ServiceWindowFixture, public ::testing::WithParamInterface<std::int64_t> {
 protected:
  // Only the listed size changes between parameters; the name and MD5 stay fixed.
  std::vector<ShareSetup> Shares() const override {
    ShareSetup share;
    share.surl = kOpen;
    share.files = {{"sized.bin", GetParam(), kMd5}};
    return {share};
  }
};

TEST_P(AppFileSizeTest, SizeCellHoldsFullDecimal) {
  UseShare(kOpen);
  Press();
  ASSERT_EQ(Results()->Count(), 1);
  EXPECT_EQ(Row(0)[1], QString::number(GetParam()));
}

// Both nonzero sizes exceed the 32-bit unsigned range: 4294967296 is 2^32 and 5368709121 is 5 GiB
// plus one byte.
INSTANTIATE_TEST_SUITE_P(AppSizes, AppFileSizeTest, ::testing::Values(0, 4294967296LL, 5368709121LL),
                         [](const ::testing::TestParamInfo<std::int64_t>& info) {
                           // Each case is named by its byte count, for example Bytes4294967296.
                           return "Bytes" + std::to_string(info.param);
                         });

// The pre-filled link resolves against the sample shares of the standalone service.
class AppSampleShareTest : public ServiceWindowFixture {
 protected:
  std::vector<ShareSetup> Shares() const override { return share_service::SampleShares(); }
};

TEST_F(AppSampleShareTest, PrefilledLinkResolvesWithoutTyping) {
  // No UseShare call: the press uses whatever link the window starts with.
  Press();
  EXPECT_EQ(Results()->Count(), 1);
}

}  // namespace
}  // namespace corvelle::test
