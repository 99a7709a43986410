#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/main_window.h"
#include "app/service_window_fixture.h"

namespace corvelle::test {
namespace {

// The program's own start-up path: RunMainWindow makes and shows the window and runs the event loop
// until no window is left.
class AppStartUpTest : public ServiceWindowFixture {
 protected:
  void SetUp() override {
    ServiceWindowFixture::SetUp();
    window_.reset();  // the program makes its own window
  }

  static QWidget* ProgramWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (widget->objectName() == QStringLiteral("MainWindow") && widget->isVisible()) return widget;
    }
    return nullptr;
  }

  template <typename Control>
  static Control* ProgramControl(const char16_t* name) {
    QWidget* window = ProgramWindow();
    return window != nullptr ? window->findChild<Control*>(QString::fromUtf16(name)) : nullptr;
  }
};

TEST_F(AppStartUpTest, ClosingWindowDuringCaptchaWaitEndsProgramWithExitCodeZero) {
  const QString link = QString::fromStdString(service_->HttpOrigin() +
                                              share_service::SimulatedShareService::LinkPath(kCaptcha));
  UiScript script;
  script
      .When([] { return ProgramWindow() != nullptr; },
            [&] {
              ProgramControl<QLineEdit>(u"Txt_url")->setText(link);
              ProgramControl<QPushButton>(u"Btn_parse")->click();
            })
      .When(
          [] {
            auto* picture = ProgramControl<QLabel>(u"Imgbox_vcode");
            return picture != nullptr && !picture->pixmap().isNull();
          },
          [] { ProgramWindow()->close(); });
  // Should the run stall, every event loop is told to end, with an exit code the test does not expect.
  script.Start([] { QApplication::exit(99); });

  EXPECT_EQ(RunMainWindow(*resolver_, messages_, files_, *preferences_, desktop_, secrets_), 0);
  EXPECT_FALSE(script.TimedOut());
  EXPECT_TRUE(script.AllStarted());
  EXPECT_EQ(DownloadRequests(), 1u);
  EXPECT_EQ(ProgramWindow(), nullptr);
}

// A share whose answers the service holds back far longer than the program may take to end.
class AppHeldReplyStartUpTest : public AppStartUpTest {
 protected:
  static constexpr char kHeld[] = "AppHeld";

  std::vector<ShareSetup> Shares() const override {
    ShareSetup held;
    held.surl = kHeld;
    held.delay = std::chrono::seconds(6);
    held.files = {{"held.bin", 1024, kMd5}};
    return {held};
  }
};

TEST_F(AppHeldReplyStartUpTest, ClosingWindowDuringRequestEndsProgramAtOnceWithExitCodeZero) {
  const QString link =
      QString::fromStdString(service_->HttpOrigin() + share_service::SimulatedShareService::LinkPath(kHeld));
  QElapsedTimer sinceClose;
  UiScript script;
  script
      .When([] { return ProgramWindow() != nullptr; },
            [&] {
              ProgramControl<QLineEdit>(u"Txt_url")->setText(link);
              ProgramControl<QPushButton>(u"Btn_parse")->click();
            })
      .When([this] { return PageRequests(kHeld) == 1; },
            [&] {
              sinceClose.start();
              ProgramWindow()->close();
            });
  script.Start([] { QApplication::exit(99); });

  EXPECT_EQ(RunMainWindow(*resolver_, messages_, files_, *preferences_, desktop_, secrets_), 0);
  // The program is done once the window is: the held reply is not waited for. A generous bound, far
  // below the six seconds the service holds it.
  EXPECT_LT(sinceClose.elapsed(), 3000);
  EXPECT_TRUE(script.AllStarted());
  EXPECT_EQ(DownloadRequests(), 0u);
}

}  // namespace
}  // namespace corvelle::test
