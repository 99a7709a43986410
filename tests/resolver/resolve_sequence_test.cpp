// The one resolve sequence both front ends run, against the simulated service: every way it ends names
// its own reason, and a link typed as always puts only the requests the service expects on the wire.
#include "resolver/resolve_sequence.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "resolver/share_resolver.h"
#include "row_name.h"
#include "service_fixture.h"
#include "support/listening_child.h"

namespace corvelle {
namespace {

using share_service::ReplyKind;
using share_service::ShareSetup;

// Four characters, so "ab1" (three) and "ab123" (five) fail on length before any request.
constexpr char kPassword[] = "ab12";

struct SequenceRow {
  const char* name;
  ShareSetup share;
  const char* password;
  const char* answer;   // the captcha answer typed; nullptr: none given; "" : the right one
  bool openShareFirst;  // another share resolved before, so the session runs in its own cookie mode
  ResolveFailure failure;
  std::int32_t serviceError;
};

void PrintTo(const SequenceRow& row, std::ostream* os) {
  *os << row.name;
}

// By default a share is open, has no captcha and replies with files.
ShareSetup Share(ReplyKind reply = ReplyKind::Files, std::string password = "", bool captcha = false,
                 std::int64_t serviceErrno = 0) {
  ShareSetup share = MakeShare("Seq", std::move(password), captcha);
  share.reply = reply;
  share.serviceErrno = serviceErrno;
  return share;
}

// The AfterAnotherShare rows check that an earlier resolve with the same resolver does not change
// the outcome.
const SequenceRow kSequenceRows[] = {
    {"Resolved", Share(), "", nullptr, false, ResolveFailure::None, 0},
    {"ProtectedWithPassword", Share(ReplyKind::Files, kPassword), kPassword, nullptr, false,
     ResolveFailure::None, 0},
    {"CaptchaAnswered", Share(ReplyKind::Files, "", true), "", "", false, ResolveFailure::None, 0},
    {"PasswordRequired", Share(ReplyKind::Files, kPassword), "", nullptr, false,
     ResolveFailure::PasswordRequired, 0},
    {"PasswordRequiredAfterAnotherShare", Share(ReplyKind::Files, kPassword), "", nullptr, true,
     ResolveFailure::PasswordRequired, 0},
    {"PasswordWrong", Share(ReplyKind::Files, kPassword), "zz99", nullptr, false,
     ResolveFailure::PasswordWrong, 0},
    {"PasswordOfThree", Share(ReplyKind::Files, kPassword), "ab1", nullptr, false,
     ResolveFailure::PasswordLength, 0},
    {"PasswordOfFiveAfterAnotherShare", Share(ReplyKind::Files, kPassword), "ab123", nullptr, true,
     ResolveFailure::PasswordLength, 0},
    {"ServiceError", Share(ReplyKind::ServiceError, "", false, 112), "", nullptr, false,
     ResolveFailure::ServiceError, 112},
    {"Malformed", Share(ReplyKind::Malformed), "", nullptr, false, ResolveFailure::ReplyUnusable, 0},
    {"NoErrno", Share(ReplyKind::NoErrno), "", nullptr, false, ResolveFailure::ReplyUnusable, 0},
    {"EmptyList", Share(ReplyKind::EmptyList), "", nullptr, false, ResolveFailure::NoDownloadLink, 0},
    {"CaptchaWrong", Share(ReplyKind::Files, "", true), "", "zzzz", false, ResolveFailure::CaptchaWrong, 0},
    {"CaptchaNotAnswered", Share(ReplyKind::Files, "", true), "", nullptr, false, ResolveFailure::Cancelled,
     0},
};

class ResolveSequenceTest : public ::testing::TestWithParam<SequenceRow> {
 protected:
  void SetUp() override { ASSERT_TRUE(harness_.Start(false)); }

  ResolveOutcome Resolve(const std::string& link, const std::string& password, const char* answer) {
    const ResolveCallbacks callbacks{
        [&](const Bytes&) -> std::optional<Text> {
          ++captchas_;
          if (answer == nullptr) return std::nullopt;
          return *answer == '\0' ? harness_.service.LastCaptchaAnswer() : Text(answer);
        },
        [&](ResolveStage stage) { stages_.push_back(stage); },
    };
    return ResolveShare(resolver_, link, password, callbacks);
  }

  // Counts only requests whose path matches exactly.
  std::size_t RequestsTo(std::string_view path) const {
    const auto requests = harness_.service.Requests();
    return static_cast<std::size_t>(
        std::count_if(requests.begin(), requests.end(), [&](const auto& r) { return r.path == path; }));
  }

  ServiceHarness harness_;
  ShareResolver resolver_;
  int captchas_ = 0;
  std::vector<ResolveStage> stages_;
};

TEST_P(ResolveSequenceTest, EndsWithItsOwnReason) {
  const SequenceRow& row = GetParam();
  // The same resolver_ resolves a different share first, so the row's share is resolved in a
  // session that is already running.
  if (row.openShareFirst) {
    const std::string open = harness_.AddShare(MakeShare("First"));
    ASSERT_TRUE(Resolve(open, "", nullptr).Resolved());
  }
  const std::string link = harness_.AddShare(row.share);
  const ResolveOutcome outcome = Resolve(link, row.password, row.answer);

  EXPECT_EQ(outcome.failure, row.failure);
  EXPECT_EQ(outcome.serviceError, row.serviceError);
  // The captcha is asked for exactly once when the share has one, and never otherwise.
  EXPECT_EQ(captchas_, row.share.captcha ? 1 : 0);
  // Every request was what the service's own web client sends.
  (void)harness_.AcceptedRequests();
  if (row.failure == ResolveFailure::PasswordLength) {
    // A wrong length is caught before any verify request goes out.
    EXPECT_EQ(RequestsTo("/share/verify"), 0u);
  }
  if (row.failure == ResolveFailure::None) {
    EXPECT_EQ(outcome.entry.file_name, "report.pdf");
    EXPECT_FALSE(outcome.entry.dlink.empty());
    // On success the ids must match what the service recorded for the "Seq" share.
    const auto facts = harness_.service.Facts("Seq");
    ASSERT_TRUE(facts.has_value());
    EXPECT_EQ(outcome.shareid, facts->shareid);
    EXPECT_EQ(outcome.fileId, facts->fsId);
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, ResolveSequenceTest, ::testing::ValuesIn(kSequenceRows), RowName());

// Texts that are no share link: nothing at all goes out.
class NotAShareLinkTest : public ::testing::TestWithParam<const char*> {};

TEST_P(NotAShareLinkTest, SendsNothing) {
  ServiceHarness harness;
  ASSERT_TRUE(harness.Start(false));
  harness.AddShare(MakeShare("Open"));
  ShareResolver resolver;
  const std::string text = GetParam();
  const ResolveOutcome outcome =
      ResolveShare(resolver, text.starts_with("/") ? harness.origin + text : text, "", {});
  EXPECT_EQ(outcome.failure, ResolveFailure::NotAShareLink);
  EXPECT_TRUE(harness.service.Requests().empty());
}

INSTANTIATE_TEST_SUITE_P(Texts, NotAShareLinkTest,
                         ::testing::Values("", "hello world", "/share/verify", "/s/", "/api/sharedownload"));

TEST(ResolveSequenceShareTest, PageWithoutAShareIsUnavailable) {
  ServiceHarness harness;
  ASSERT_TRUE(harness.Start(false));
  harness.AddShare(MakeShare("Open"));
  ShareResolver resolver;
  // "1Missing" names no share that was added, so the page has no share in it.
  const ResolveOutcome outcome = ResolveShare(resolver, harness.origin + "/s/1Missing", "", {});
  EXPECT_EQ(outcome.failure, ResolveFailure::ShareUnavailable);
}

TEST(ResolveSequenceNetworkTest, RefusedConnectionIsANetworkFailure) {
  // A port of 0 means no free port was found.
  const int port = testing::PickFreePort();
  ASSERT_NE(port, 0);
  ShareResolver resolver;
  const ResolveOutcome outcome =
      ResolveShare(resolver, "http://127.0.0.1:" + std::to_string(port) + "/s/1Gone", "", {});
  EXPECT_EQ(outcome.failure, ResolveFailure::Network);
  EXPECT_EQ(outcome.network, NetworkFailure::Refused);
}

TEST(ResolveSequenceNetworkTest, TlsToAPlainServerIsANetworkFailure) {
  ServiceHarness harness;
  ASSERT_TRUE(harness.Start(false));
  harness.AddShare(MakeShare("Open"));
  ShareResolver resolver;
  // The service's plain HTTP port is asked for TLS, so the handshake fails.
  const std::string link = "https://127.0.0.1:" + std::to_string(harness.service.HttpPort()) + "/s/1Open";
  const ResolveOutcome outcome = ResolveShare(resolver, link, "", {});
  EXPECT_EQ(outcome.failure, ResolveFailure::Network);
  EXPECT_EQ(outcome.network, NetworkFailure::Tls);
}

TEST(ResolveSequenceAbortTest, AbortDuringTheCaptchaTurnCancels) {
  ServiceHarness harness;
  ASSERT_TRUE(harness.Start(false));
  const std::string link = harness.AddShare(MakeShare("Captcha", "", true));
  ShareResolver resolver;
  const ResolveCallbacks callbacks{[&](const Bytes&) -> std::optional<Text> {
                                     // Abort is called from inside the captcha callback. The
                                     // answer returned after it must not be sent.
                                     resolver.Abort();
                                     return Text("abcd");
                                   },
                                   {}};
  EXPECT_EQ(ResolveShare(resolver, link, "", callbacks).failure, ResolveFailure::Cancelled);
  const auto requests = harness.service.Requests();
  // The answer never went out: one download-link request only.
  EXPECT_EQ(std::count_if(requests.begin(), requests.end(),
                          [](const auto& r) { return r.path == "/api/sharedownload"; }),
            1);
}

}  // namespace
}  // namespace corvelle
