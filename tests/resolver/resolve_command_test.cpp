/*
 * Tests how the resolve command reads its arguments and rates, then runs it end to end against the
 * simulated service. Table rows check that bad argument combinations exit with kResolveUsageError
 * and a short message. Other rows check that ReadRate takes plain bytes or a K or M suffix.
 * ResolveCommandTest runs once per entry of kTransports and answers captchas with what the service
 * drew. It checks the tab-separated and JSON output, and that one failed link only turns the
 * status into kResolveSomeFailed.
 */
#include "resolve_command.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "json/json_document.h"
#include "rate_text.h"
#include "service_fixture.h"

namespace corvelle {
namespace {

using share_service::ShareSetup;

struct UsageRow {
  const char* name;
  std::vector<std::string> args;
  int status;
};

void PrintTo(const UsageRow& row, std::ostream* os) {
  *os << row.name;
}

// The links here only complete the command line and are never reached, since each row must stop at
// the argument check. A connection count of 0 or 17 is refused; the download tests use up to 16.
// --help is the one row that succeeds.
const UsageRow kUsageRows[] = {
    {"NoLinks", {}, kResolveUsageError},
    {"OnlyOptions", {"--json"}, kResolveUsageError},
    {"UnknownOption", {"--fast", "http://127.0.0.1:1/s/1x"}, kResolveUsageError},
    {"PasswordWithoutValue", {"http://127.0.0.1:1/s/1x", "--password"}, kResolveUsageError},
    {"Help", {"--help"}, kResolveAllResolved},
    {"NoConnections",
     {"--download", "d", "--connections", "0", "http://127.0.0.1:1/s/1x"},
     kResolveUsageError},
    {"SeventeenConnections",
     {"--download", "d", "--connections", "17", "http://127.0.0.1:1/s/1x"},
     kResolveUsageError},
    {"ConnectionsNotANumber",
     {"--download", "d", "--connections", "4x", "http://127.0.0.1:1/s/1x"},
     kResolveUsageError},
    {"ConnectionsWithoutDownload", {"--connections", "4", "http://127.0.0.1:1/s/1x"}, kResolveUsageError},
    {"DownloadWithoutFolder", {"http://127.0.0.1:1/s/1x", "--download"}, kResolveUsageError},
    {"DownloadAndAria2",
     {"--download", "d", "--aria2", "http://127.0.0.1:1/jsonrpc", "http://127.0.0.1:1/s/1x"},
     kResolveUsageError},
    {"SecretWithoutAria2", {"--aria2-secret", "s", "http://127.0.0.1:1/s/1x"}, kResolveUsageError},
    {"InputWithoutFile", {"--input"}, kResolveUsageError},
    {"LimitRateWithoutDownload", {"--limit-rate", "1M", "http://127.0.0.1:1/s/1x"}, kResolveUsageError},
    {"LimitRateNotARate",
     {"--download", "d", "--limit-rate", "fast", "http://127.0.0.1:1/s/1x"},
     kResolveUsageError},
};

// --limit-rate takes its speed as curl and aria2 do.
struct RateRow {
  const char* name;
  const char* text;
  std::optional<std::int64_t> rate;
};

void PrintTo(const RateRow& row, std::ostream* os) {
  *os << row.name;
}

// Suffixes are binary and case-insensitive: "200K" is 204800 and "3M" is 3145728. A sign, a
// fraction, a G suffix or leading space is refused. So is "9000000000000000000M", whose value
// times 1048576 does not fit in an int64.
const RateRow kRateRows[] = {
    {"Bytes", "500", 500},
    {"Zero", "0", 0},
    {"KiB", "200K", 200 * 1024},
    {"LowerK", "200k", 200 * 1024},
    {"MiB", "3M", 3 * 1024 * 1024},
    {"LowerM", "3m", 3 * 1024 * 1024},
    {"Empty", "", std::nullopt},
    {"OnlySuffix", "K", std::nullopt},
    {"Negative", "-1", std::nullopt},
    {"Fraction", "1.5M", std::nullopt},
    {"OtherSuffix", "1G", std::nullopt},
    {"Spaces", " 1K", std::nullopt},
    {"Overflow", "9000000000000000000M", std::nullopt},
};

class ResolveRateTest : public ::testing::TestWithParam<RateRow> {};

TEST_P(ResolveRateTest, ReadsTheRate) {
  // nullopt is ReadRate's refusal, and it is compared as a value like any accepted rate.
  EXPECT_EQ(ReadRate(GetParam().text), GetParam().rate);
}

INSTANTIATE_TEST_SUITE_P(Rows, ResolveRateTest, ::testing::ValuesIn(kRateRows),
                         [](const auto& info) { return std::string(info.param.name); });

class ResolveUsageTest : public ::testing::TestWithParam<UsageRow> {};

TEST_P(ResolveUsageTest, AnswersTheExitStatus) {
  std::ostringstream out, err;
  // A prompt that never gives an answer; none of these rows gets far enough to draw a captcha.
  const CaptchaPrompt never = [](const std::string&) { return std::optional<std::string>(); };
  EXPECT_EQ(RunResolveCommand(GetParam().args, never, out, err), GetParam().status);
  // A mistake is answered with what is wrong and the synopsis, not buried above the whole help.
  if (GetParam().status == kResolveUsageError) {
    const std::string said = err.str();
    // At most six newline characters on standard error for any usage mistake.
    EXPECT_LE(std::count(said.begin(), said.end(), '\n'), 6) << said;
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, ResolveUsageTest, ::testing::ValuesIn(kUsageRows),
                         [](const auto& info) { return std::string(info.param.name); });

class ResolveCommandTest : public ::testing::TestWithParam<Transport> {
 protected:
  // Each transport's https flag decides how the service starts, so every test runs once per
  // transport.
  void SetUp() override { ASSERT_TRUE(harness_.Start(GetParam().https)); }
  void TearDown() override {
    // Runs after every test unless that test turns expectNoRejection_ off.
    if (expectNoRejection_) test::ExpectNoRejection(harness_.service);
  }

  int Run(const std::vector<std::string>& args) { return RunResolveCommand(args, prompt_, out_, err_); }

  // Answers each captcha with what the service drew, after checking the image file is there.
  CaptchaPrompt RightAnswer() {
    // Counts each captcha turn and checks that the image path exists, then returns the service's
    // own last answer.
    return [this](const std::string& path) -> std::optional<std::string> {
      ++captchas_;
      EXPECT_TRUE(std::filesystem::exists(path));
      return harness_.service.LastCaptchaAnswer();
    };
  }

  ServiceHarness harness_;
  // The default prompt; a test may replace it before calling Run.
  CaptchaPrompt prompt_ = RightAnswer();
  std::ostringstream out_, err_;
  int captchas_ = 0;
  bool expectNoRejection_ = true;  // off in tests that send wrong things on purpose
};

TEST_P(ResolveCommandTest, PrintsOneLinePerFile) {
  // A listed MD5 of its own: digesting 5 GiB of content would take the service minutes.
  const std::string open = harness_.AddShare(
      WithFiles(MakeShare("Open"), {{"a b.txt", 5368709120LL, "0123456789abcdef0123456789abcdef"}}));
  // The second share needs a captcha, so captchas_ must reach exactly 1.
  const std::string captcha = harness_.AddShare(MakeShare("Captcha", "", true));
  ASSERT_EQ(Run({open, captcha}), kResolveAllResolved) << err_.str();
  EXPECT_EQ(captchas_, 1);

  std::istringstream lines(out_.str());
  std::string line;
  std::vector<std::string> names;
  while (std::getline(lines, line)) {
    std::vector<std::string> columns;
    std::istringstream fields(line);
    // Each line is split on tabs into exactly four columns: the name first and the size in bytes
    // second.
    for (std::string column; std::getline(fields, column, '\t');) columns.push_back(column);
    ASSERT_EQ(columns.size(), 4u) << line;
    names.push_back(columns[0]);
    if (columns[0] == "a b.txt") {
      // 5368709120 is 5 GiB. It is printed as full digits, beyond the 32-bit range.
      EXPECT_EQ(columns[1], "5368709120");
    }
  }
  // Names come in link order. "report.pdf" is the file of a share built without WithFiles, as the
  // password test also shows.
  EXPECT_EQ(names, (std::vector<std::string>{"a b.txt", "report.pdf"}));
}

TEST_P(ResolveCommandTest, ProtectedShareWithPassword) {
  const std::string locked = harness_.AddShare(MakeShare("Locked", "ab12"));
  EXPECT_EQ(Run({"--password", "ab12", locked}), kResolveAllResolved) << err_.str();
  EXPECT_TRUE(out_.str().starts_with("report.pdf\t123456\t"));
}

TEST_P(ResolveCommandTest, WritesJsonWithOurEngine) {
  const std::string name = "\xe4\xbc\x9a\xe8\xae\xae.docx";  // UTF-8
  const std::string open = harness_.AddShare(WithFiles(MakeShare("Open"), {{name, 42, ""}}));
  ASSERT_EQ(Run({"--json", open}), kResolveAllResolved) << err_.str();
  JsonDocument written;
  ASSERT_TRUE(written.Load(out_.str(), true, true));
  EXPECT_EQ(written.GetCount(), 1);
  EXPECT_EQ(written.GetInteger("[0].size"), 42);
  // The raw UTF-8 bytes of the name must appear in the output, not escaped forms.
  EXPECT_NE(out_.str().find(name), std::string::npos);  // UTF-8 on the way out
}

TEST_P(ResolveCommandTest, WrongCaptchaAnswerFailsThatLinkOnly) {
  const std::string captcha = harness_.AddShare(MakeShare("Captcha", "", true));
  const std::string open = harness_.AddShare(MakeShare("Open"));
  // A fixed wrong answer that also counts the turns.
  prompt_ = [this](const std::string&) -> std::optional<std::string> {
    ++captchas_;
    return std::string("0000");
  };
  EXPECT_EQ(Run({captcha, open}), kResolveSomeFailed);
  // The wrong answer is not asked for again; the captcha link fails after one turn.
  EXPECT_EQ(captchas_, 1);  // one captcha turn per link
  const std::string out = out_.str();
  EXPECT_TRUE(out.starts_with("report.pdf\t"));
  // Only the open share's line is printed, and the failed link adds no line to standard output.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);
}

TEST_P(ResolveCommandTest, UnusableShareFails) {
  expectNoRejection_ = false;  // the service refuses the unknown share
  harness_.AddShare(MakeShare("Open"));
  // "/s/1Missing" was never added, so the service refuses it and nothing reaches standard output.
  EXPECT_EQ(Run({harness_.origin + "/s/1Missing"}), kResolveSomeFailed);
  EXPECT_EQ(out_.str(), "");
}

INSTANTIATE_TEST_SUITE_P(Transports, ResolveCommandTest, ::testing::ValuesIn(kTransports),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvelle
