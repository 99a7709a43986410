#include <gtest/gtest.h>

#include <QEvent>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <vector>

#include "app/service_window_fixture.h"

namespace corvelle::test {
namespace {

// A share whose every answer the service holds back for two seconds.
class AppResponsiveWindowTest : public ServiceWindowFixture {
 protected:
  static constexpr char kSlow[] = "AppSlow";

  std::vector<ShareSetup> Shares() const override {
    std::vector<ShareSetup> shares = ServiceWindowFixture::Shares();
    ShareSetup slow;
    slow.surl = kSlow;
    slow.delay = std::chrono::seconds(2);
    slow.files = {{"slow.bin", 4096, kMd5}};
    shares.push_back(slow);
    return shares;
  }

  QString Status() const { return Find<QLabel>(u"lbl_Status")->text(); }
};

// Counts the paint events a widget receives.
class PaintCounter final : public QObject {
 public:
  int paints = 0;

 protected:
  bool eventFilter(QObject* /*watched*/, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

TEST_F(AppResponsiveWindowTest, TimerFiresAndWindowRepaintsWhileServiceHoldsItsReply) {
  UseShare(kSlow);
  PaintCounter counter;
  window_->installEventFilter(&counter);
  int ticks = 0;
  int paintsWhileResolving = 0;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] {
    if (!window_->Resolving()) return;
    ++ticks;
    paintsWhileResolving = counter.paints;
    window_->update();
  });
  timer.start(std::chrono::milliseconds(50));
  Press();
  timer.stop();
  window_->removeEventFilter(&counter);

  ASSERT_EQ(Results()->Count(), 1);
  EXPECT_EQ(Row(0)[0], QStringLiteral("slow.bin"));
  // Two held replies (page and download link) take four seconds: a frozen window would see one tick.
  EXPECT_GE(ticks, 10);
  EXPECT_GE(paintsWhileResolving, 5);
}

TEST_F(AppResponsiveWindowTest, StatusLineSaysWhatTheRunIsDoing) {
  UseShare(kSlow);
  QString whileLoading;
  QString whileRequesting;
  UiScript script;
  script.When([this] { return PageRequests(kSlow) == 1; }, [&] { whileLoading = Status(); })
      .When([this] { return DownloadRequests() == 1; }, [&] { whileRequesting = Status(); });
  PressWith(script);
  EXPECT_EQ(whileLoading, QStringLiteral("正在加载分享页…"));
  EXPECT_EQ(whileRequesting, QStringLiteral("正在获取下载链接…"));
  EXPECT_TRUE(Status().contains(QStringLiteral("slow.bin"))) << Status().toStdString();
}

TEST_F(AppResponsiveWindowTest, PressWhileRequestIsInFlightIsRefused) {
  UseShare(kSlow);
  UiScript script;
  script.When([this] { return PageRequests(kSlow) == 1; }, [this] { Parse()->click(); });
  PressWith(script);
  EXPECT_EQ(PageRequests(kSlow), 1u);
  EXPECT_EQ(Results()->Count(), 1);
}

TEST_F(AppResponsiveWindowTest, EscapeEndsRunAndNextPressWorks) {
  UseShare(kSlow);
  UiScript script;
  script.When([this] { return PageRequests(kSlow) == 1; },
              [this] { QTest::keyClick(Url(), Qt::Key_Escape); });
  PressWith(script);
  EXPECT_FALSE(window_->Resolving());
  EXPECT_EQ(Status(), QStringLiteral("已取消"));

  UseShare(kOpen);
  Press();
  // The cancelled run neither asked for its download link nor added a row.
  ASSERT_EQ(Results()->Count(), 1);
  EXPECT_EQ(Row(0)[0], QStringLiteral("open.bin"));
  ASSERT_EQ(DownloadRequests(), 1u);
  EXPECT_NE(Requests("/api/sharedownload")[0].body.find(service_->Facts(kOpen)->uk), std::string::npos);
}

// Esc while the share page is held leaves the captcha controls as they were; once the share has
// loaded, they are reset, as after every run that got that far.
TEST_F(AppResponsiveWindowTest, EscapeResetsCaptchaControlsOnlyOnceTheShareLoaded) {
  UseShare(kSlow);
  for (const bool loaded : {false, true}) {
    Answer()->setText(QStringLiteral("ab"));
    const std::size_t page = PageRequests(kSlow);
    const std::size_t link = DownloadRequests();
    UiScript script;
    script.When([&] { return loaded ? DownloadRequests() > link : PageRequests(kSlow) > page; },
                [this] { QTest::keyClick(Url(), Qt::Key_Escape); });
    PressWith(script);
    EXPECT_EQ(Answer()->text().isEmpty(), loaded) << (loaded ? "link requested" : "page requested");
  }
}

TEST_F(AppResponsiveWindowTest, EscapeDuringCaptchaWaitResetsItsControlsAndSendsNothing) {
  UseShare(kCaptcha);
  UiScript script;
  script.When([this] { return PictureShown(); },
              [this] {
                Answer()->setText(QStringLiteral("ab"));
                QTest::keyClick(Answer(), Qt::Key_Escape);
              });
  PressWith(script);
  EXPECT_FALSE(PictureShown());
  EXPECT_TRUE(Answer()->text().isEmpty());
  Answer()->setText(QStringLiteral("abcd"));  // no run waits for it any more
  // The worker takes requests in order: had the answer gone out, it would come before the next run's.
  UseShare(kOpen);
  Press();
  const auto downloads = Requests("/api/sharedownload");
  ASSERT_EQ(downloads.size(), 2u);
  EXPECT_EQ(downloads[1].body.find("vcode_input="), std::string::npos);
  EXPECT_TRUE(messages_.shown.empty());
}

}  // namespace
}  // namespace corvelle::test
