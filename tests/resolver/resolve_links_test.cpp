// corvelle-resolve takes links as people pass them on and says for each failed one exactly why: the
// JSON failure objects and their codes, per-link passwords from arguments and --input files.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "json/json_document.h"
#include "resolve_command.h"
#include "resolve_process.h"
#include "row_name.h"
#include "service_fixture.h"
#include "support/listening_child.h"

namespace corvelle {
namespace {

using share_service::ReplyKind;
using share_service::ShareSetup;

// Four characters long. The rows use "ab1" and "ab123" to get password-length, while "zz99" has
// the right length but the wrong text, so it reaches the service and gets password-wrong.
constexpr char kPassword[] = "ab12";

class ResolveLinksFixture : public ::testing::Test {
 protected:
  // If the fake service cannot start, the fatal assertion in SetUp keeps the test body from
  // running.
  void SetUp() override { ASSERT_TRUE(harness_.Start(false)); }

  // Both streams are emptied first, so Written and err_ show only this run. A test may call
  // Written several times on the same output.
  int Run(const std::vector<std::string>& args) {
    out_.str("");
    err_.str("");
    return RunResolveCommand(args, prompt_, out_, err_);
  }

  // The objects of the JSON array written; fails the test when it is not one.
  JsonDocument Written() const {
    JsonDocument written;
    // EXPECT rather than ASSERT: unparsable output is reported, and the test goes on with whatever
    // Load left in the document.
    EXPECT_TRUE(written.Load(out_.str(), true, true)) << out_.str();
    return written;
  }

  // Adds a share guarded by `password` and returns its link as AddShare gives it.
  std::string Protected(const char* surl, const char* password = kPassword) {
    return harness_.AddShare(MakeShare(surl, password));
  }

  ServiceHarness harness_;
  // Every captcha gets "zzzz", which the CaptchaWrong row shows to be a wrong answer.
  // UnansweredCaptchaIsCancelled replaces this prompt with one that gives no answer.
  CaptchaPrompt prompt_ = [](const std::string&) { return std::optional<std::string>("zzzz"); };
  std::ostringstream out_, err_;
};

// Each reason a link fails, as the JSON object's code.
struct CodeRow {
  const char* name;
  ShareSetup share;
  std::string argument;  // "{}" stands for the share's link
  std::vector<std::string> options;
  const char* code;
  bool serviceRefuses;  // the strict service logs a refusal on purpose
};

// Lets gtest name a row by its name field in test output.
void PrintTo(const CodeRow& row, std::ostream* os) {
  *os << row.name;
}

// serviceErrno matters only to the ServiceError row, which passes 112.
ShareSetup Replying(ReplyKind reply, std::int64_t serviceErrno = 0) {
  ShareSetup share = MakeShare("Coded");
  share.reply = reply;
  share.serviceErrno = serviceErrno;
  return share;
}

// A password can ride after a space ("{} zz99") or as ?pwd= on the link. "{}Missing" adds text to
// the link, so it names a share the service lacks.
const CodeRow kCodeRows[] = {
    {"Garbage", MakeShare("Coded"), "hello world", {}, "not-a-share-link", false},
    {"PasswordRequired", MakeShare("Coded", kPassword), "{}", {}, "password-required", false},
    {"PasswordWrong", MakeShare("Coded", kPassword), "{} zz99", {}, "password-wrong", false},
    {"PasswordOfThree", MakeShare("Coded", kPassword), "{}", {"--password", "ab1"}, "password-length", false},
    {"PasswordOfFiveOnTheLink", MakeShare("Coded", kPassword), "{}?pwd=ab123", {}, "password-length", false},
    {"ShareMissing", MakeShare("Coded"), "{}Missing", {}, "share-unavailable", true},
    {"ServiceError", Replying(ReplyKind::ServiceError, 112), "{}", {}, "service-error", false},
    {"Malformed", Replying(ReplyKind::Malformed), "{}", {}, "reply-unusable", false},
    {"EmptyList", Replying(ReplyKind::EmptyList), "{}", {}, "no-download-link", false},
    {"CaptchaWrong", MakeShare("Coded", "", true), "{}", {}, "captcha-wrong", false},
};

class ResolveCodeTest : public ResolveLinksFixture, public ::testing::WithParamInterface<CodeRow> {};

TEST_P(ResolveCodeTest, FailedLinkIsAJsonObjectWithItsCode) {
  const CodeRow& row = GetParam();
  const std::string link = harness_.AddShare(row.share);
  std::string argument = row.argument;
  // Only the first "{}" is replaced: "{} zz99" becomes the link, a space, then zz99.
  if (const std::size_t at = argument.find("{}"); at != std::string::npos) argument.replace(at, 2, link);
  std::vector<std::string> args = row.options;
  args.push_back("--json");
  args.push_back(argument);

  // With only one link and that link failing, the run must report kResolveSomeFailed.
  EXPECT_EQ(Run(args), kResolveSomeFailed) << err_.str();
  const JsonDocument written = Written();
  ASSERT_EQ(written.GetCount(), 1);
  EXPECT_EQ(written.GetString("[0].error"), row.code);
  EXPECT_FALSE(written.GetString("[0].message").empty());
  EXPECT_FALSE(written.GetString("[0].link").empty());
  // A failure object carries no file fields such as md5.
  EXPECT_FALSE(written.Exists("[0].md5"));
  // The result is dropped; the call is made for its checks on the requests. ShareMissing skips it
  // because the service refuses that request on purpose.
  if (!row.serviceRefuses) (void)harness_.AcceptedRequests();
}

INSTANTIATE_TEST_SUITE_P(Rows, ResolveCodeTest, ::testing::ValuesIn(kCodeRows), RowName());

TEST_F(ResolveLinksFixture, UnreachableServiceIsANetworkFailure) {
  // PickFreePort gives a port with nothing listening, so the connection is refused and the message
  // says so.
  const std::string link = "http://127.0.0.1:" + std::to_string(testing::PickFreePort()) + "/s/1Gone";
  EXPECT_EQ(Run({"--json", link}), kResolveSomeFailed);
  EXPECT_EQ(Written().GetString("[0].error"), "network");
  EXPECT_NE(Written().GetString("[0].message").find("refused"), std::string::npos);
}

TEST_F(ResolveLinksFixture, UnansweredCaptchaIsCancelled) {
  const std::string link = harness_.AddShare(MakeShare("Captcha", "", true));
  // A prompt that gives no answer ends the link as cancelled rather than captcha-wrong.
  prompt_ = [](const std::string&) { return std::optional<std::string>(); };
  EXPECT_EQ(Run({"--json", link}), kResolveSomeFailed);
  EXPECT_EQ(Written().GetString("[0].error"), "cancelled");
}

TEST_F(ResolveLinksFixture, FailuresAndFilesKeepTheirOrderInOneArray) {
  const std::string open = harness_.AddShare(MakeShare("Open"));
  const std::string locked = Protected("Locked");
  // Output follows argument order: the locked failure comes first at [0], then the open file at
  // [1].
  EXPECT_EQ(Run({"--json", locked, open}), kResolveSomeFailed);
  const JsonDocument written = Written();
  ASSERT_EQ(written.GetCount(), 2);
  EXPECT_EQ(written.GetString("[0].error"), "password-required");
  EXPECT_EQ(written.GetString("[0].link"), locked);
  EXPECT_EQ(written.GetString("[1].name"), "report.pdf");
}

TEST_F(ResolveLinksFixture, WithoutJsonEachFailureIsOneLineWithItsReason) {
  const std::string locked = Protected("Locked");
  const std::string open = harness_.AddShare(MakeShare("Open"));
  // One link resolves and two fail. Standard output gets the file line, and standard error gets
  // exactly one line per failure, so two newlines.
  EXPECT_EQ(Run({locked, "hello", open}), kResolveSomeFailed);
  EXPECT_TRUE(out_.str().starts_with("report.pdf\t"));
  const std::string err = err_.str();
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2);
  EXPECT_NE(err.find(locked + ": the share needs a password"), std::string::npos) << err;
  EXPECT_NE(err.find("hello: not a share link"), std::string::npos) << err;
}

// Protected shares, each with its own password written as people write it.
TEST_F(ResolveLinksFixture, EveryArgumentCarriesItsOwnPassword) {
  const std::string word = Protected("Word", "aaaa");
  const std::string pwd = Protected("Pwd", "bbbb");
  const std::string chat = Protected("Chat", "cccc");
  const std::string fallback = Protected("Fallback", "dddd");
  // The four forms are a password after a space, ?pwd= on the link, labelled pasted text, and
  // --password for the link that carries none. Each resolved link writes one line.
  ASSERT_EQ(Run({"--password", "dddd", word + " aaaa", pwd + "?pwd=bbbb",
                 "链接: " + chat + " 提取码: cccc 复制这段内容后打开百度网盘", fallback}),
            kResolveAllResolved)
      << err_.str();
  std::istringstream lines(out_.str());
  int count = 0;
  for (std::string line; std::getline(lines, line);) ++count;
  EXPECT_EQ(count, 4);
  // No "?pwd=" ever reached the service: the link requested is the link alone.
  for (const auto& request : harness_.AcceptedRequests())
    EXPECT_EQ(request.target.find("pwd=bbbb"), std::string::npos);
}

TEST_F(ResolveLinksFixture, InputFileIsReadAsOneText) {
  const std::string nextLine = Protected("NextLine", "aaaa");
  const std::string sameLine = Protected("SameLine", "bbbb");
  const std::string commented = harness_.AddShare(MakeShare("Commented"));
  const std::filesystem::path list =
      std::filesystem::temp_directory_path() / ("corvelle-links-" + std::to_string(::getpid()) + ".txt");
  // Binary mode keeps the "\r\n" as written. The "#" line is skipped. NextLine's password is on
  // the line after it, and SameLine's is on its own line. That leaves two links to resolve.
  std::ofstream(list, std::ios::binary)
      << "# " << commented << "\n链接：" << nextLine << "\r\n提取码：aaaa\n\n"
      << sameLine << " bbbb\n";
  const int status = Run({"--json", "--input", list.string()});
  // The file is removed before the ASSERT, so a failing status still cleans it up.
  std::filesystem::remove(list);
  ASSERT_EQ(status, kResolveAllResolved) << out_.str();
  EXPECT_EQ(Written().GetCount(), 2);
  for (const auto& request : harness_.AcceptedRequests())
    EXPECT_EQ(request.path.find("Commented"), std::string::npos);
}

// A share whose every answer the service holds for a while, so that a run is seen in the middle.
constexpr auto kHeld = std::chrono::seconds(3);
// Each read and wait is bounded by this limit, well above the 3-second hold, so a hung child fails
// the test instead of blocking it.
constexpr int kOutputLimitSeconds = 30;

TEST_F(ResolveLinksFixture, EachLineIsWrittenAsSoonAsItsLinkIsDone) {
  const std::string open = harness_.AddShare(MakeShare("Open"));
  ShareSetup held = MakeShare("Held");
  held.delay = kHeld;
  const std::string heldLink = harness_.AddShare(held);
  // Runs as a separate process because only a pipe shows a line arriving while the run is still
  // going.
  testing::ResolveProcess child({open, heldLink});
  ASSERT_TRUE(child.Started());
  EXPECT_TRUE(child.ReadUpTo('\n', kOutputLimitSeconds).starts_with("report.pdf\t"));
  // The second link has not even asked for its download link yet: its share page is still held.
  const auto requests = harness_.service.Requests();
  // Exactly one /api/sharedownload request means only the open link has got that far.
  EXPECT_EQ(std::count_if(requests.begin(), requests.end(),
                          [](const auto& r) { return r.path == "/api/sharedownload"; }),
            1);
  EXPECT_TRUE(child.Running());
  EXPECT_EQ(child.Wait(kOutputLimitSeconds), kResolveAllResolved);
  EXPECT_TRUE(child.ReadRest(kOutputLimitSeconds).starts_with("report.pdf\t"));
}

TEST_F(ResolveLinksFixture, TerminatedBatchKeepsWhatFinishedInAValidArray) {
  const std::string open = harness_.AddShare(MakeShare("Open"));
  ShareSetup held = MakeShare("Held");
  held.delay = kHeld;
  const std::string heldLink = harness_.AddShare(held);
  testing::ResolveProcess child({"--json", open, heldLink});
  ASSERT_TRUE(child.Started());
  // Reading up to the first '}' waits for the end of the first object before the signal is sent.
  std::string written = child.ReadUpTo('}', kOutputLimitSeconds);
  ASSERT_FALSE(written.empty());
  child.Signal(SIGTERM);
  // 143 is 128 plus SIGTERM's 15. The child exits with that status itself, since a death by signal
  // would make Wait return -1.
  EXPECT_EQ(child.Wait(kOutputLimitSeconds), 143);
  written += child.ReadRest(kOutputLimitSeconds);
  JsonDocument array;
  // The text written before and after the signal must still parse as one JSON array.
  ASSERT_TRUE(array.Load(written, true, true)) << written;
  EXPECT_EQ(array.GetString("[0].name"), "report.pdf");
  const std::string err = child.ErrorText();
  EXPECT_NE(err.find("interrupted"), std::string::npos) << err;
}

}  // namespace
}  // namespace corvelle
