// corvelle-resolve --download, --input and --aria2 end to end against the simulated service in-process:
// the file lands in the folder, complete and checked, or reaches a real aria2.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "json/json_document.h"
#include "resolve_command.h"
#include "resolve_process.h"
#include "row_name.h"
#include "service_fixture.h"
#include "support/aria2_daemon.h"
#include "support/file_bytes.h"

namespace corvelle {
namespace {

using testing::Md5Hex;
using testing::ReadWholeFile;

namespace fs = std::filesystem;
using share_service::DownloadScenario;
using share_service::LoggedRequest;
using share_service::ShareSetup;

// Half of this size is 1 MiB and a quarter is 512 KiB, the thresholds the kill and signal tests
// wait for.
constexpr std::int64_t kFileSize = 2 << 20;  // two segments of the engine's smallest size
// Bounds both the waits for storage bytes and the wait for a child process to end.
constexpr int kChildLimitSeconds = 60;
// How long an aria2 download may take to reach its final state.
constexpr auto kAria2Limit = std::chrono::milliseconds(30000);

// A folder of its own for each test, removed afterwards.
class TemporaryFolder {
 public:
  TemporaryFolder() {
    std::string pattern = (fs::temp_directory_path() / "corvelle-resolve-XXXXXX").string();
    // mkdtemp rewrites the XXXXXX in the buffer. If it fails, path_ stays empty and the destructor
    // removes nothing.
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TemporaryFolder() {
    // The error_code overload keeps remove_all from throwing inside the destructor.
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  [[nodiscard]] const fs::path& Path() const { return path_; }

 private:
  fs::path path_;
};

// A share of exactly one file, with no listed MD5 (the empty third field) and the given download
// scenario.
ShareSetup OneFile(std::string surl, std::string name, std::int64_t size, DownloadScenario scenario = {}) {
  ShareSetup share = WithFiles(MakeShare(std::move(surl)), {{std::move(name), size, ""}});
  share.download = scenario;
  return share;
}

class ResolveDownloadFixture {
 protected:
  int Command(std::vector<std::string> args, bool showProgress = false) {
    // Both streams are emptied, so a second Command in one test reads only its own output and
    // errors.
    out_.str("");
    err_.str("");
    // None of the shares in this file asks for a captcha, so the prompt never needs to answer.
    const CaptchaPrompt never = [](const std::string&) { return std::optional<std::string>(); };
    return RunResolveCommand(args, never, out_, err_, showProgress);
  }

  // The folder comes first, then the extra arguments, then the link. Download(bad, {good}) thus
  // passes good before bad, and both are resolved in one run.
  std::vector<std::string> Download(const std::string& link, std::vector<std::string> more = {}) {
    std::vector<std::string> args = {"--download", folder_.Path().string()};
    args.insert(args.end(), more.begin(), more.end());
    args.push_back(link);
    return args;
  }

  // Waits (a bounded while) until the storage addresses sent `bytes` body bytes.
  void WaitUntilSent(std::int64_t bytes) const {
    // Stops at the deadline even if the bytes never arrive; callers that need the amount assert on
    // StorageBytesSent afterwards.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kChildLimitSeconds);
    while (StorageBytesSent() < bytes && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }

  // Body bytes the storage addresses sent since the log was last cleared.
  std::int64_t StorageBytesSent() const {
    // Adds bytesSent over every storage request in the log, including cut ones, so re-sent bytes
    // count twice.
    std::int64_t total = 0;
    for (const LoggedRequest& request : harness_.service.Requests())
      if (request.path.starts_with("/storage/")) total += request.bytesSent;
    return total;
  }

  // The service and the folder live for one test each.
  ServiceHarness harness_;
  TemporaryFolder folder_;
  std::ostringstream out_, err_;
};

class ResolveDownloadTest : public ResolveDownloadFixture, public ::testing::TestWithParam<Transport> {
 protected:
  void SetUp() override { ASSERT_TRUE(harness_.Start(GetParam().https)); }
};

TEST_P(ResolveDownloadTest, SavesTheFileAndSaysItIsVerified) {
  const std::string link = harness_.AddShare(OneFile("Big", "data.bin", kFileSize));
  // Sixteen connections on a 2 MiB file exercise the segmented path.
  ASSERT_EQ(Command(Download(link, {"--connections", "16"})), kResolveAllResolved) << err_.str();
  const auto lines = SplitLines(out_.str());
  ASSERT_EQ(lines.size(), 1u);
  // Six tab columns: the listed MD5 is in column 2, the saved path in 4 and the verification word
  // in 5.
  ASSERT_EQ(lines[0].size(), 6u);
  const fs::path saved = lines[0][4];
  EXPECT_EQ(saved.parent_path(), folder_.Path());
  EXPECT_EQ(saved.filename(), "data.bin");
  const std::string content = ReadWholeFile(saved);
  EXPECT_EQ(static_cast<std::int64_t>(content.size()), kFileSize);
  // The saved bytes must digest to the MD5 the command listed.
  EXPECT_EQ(Md5Hex(content), lines[0][2]);
  EXPECT_EQ(lines[0][5], "verified");
  EXPECT_EQ(err_.str(), "");    // no terminal, no progress
  harness_.AcceptedRequests();  // every download request carried the browser's User-Agent
}

INSTANTIATE_TEST_SUITE_P(Transports, ResolveDownloadTest, ::testing::ValuesIn(kTransports),
                         [](const auto& info) { return std::string(info.param.name); });

class ResolveDownloadHttpTest : public ResolveDownloadFixture, public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(harness_.Start(false)); }
};

TEST_F(ResolveDownloadHttpTest, JsonGainsPathAndVerified) {
  const std::string link = harness_.AddShare(OneFile("Small", "small.txt", 5000));
  ASSERT_EQ(Command(Download(link, {"--json"})), kResolveAllResolved) << err_.str();
  JsonDocument written;
  ASSERT_TRUE(written.Load(out_.str(), true, true));
  EXPECT_EQ(written.GetCount(), 1);
  EXPECT_EQ(fs::path(written.GetString("[0].path")), folder_.Path() / "small.txt");
  // verified must be a JSON boolean, not the text used in the tab output.
  EXPECT_EQ(written.GetKind("[0].verified"), static_cast<std::int32_t>(NodeKind::Boolean));
  EXPECT_TRUE(written.GetBoolean("[0].verified"));
}

TEST_F(ResolveDownloadHttpTest, MismatchingMd5FailsAndLeavesNothingUnderTheFinalName) {
  DownloadScenario wrong;
  wrong.wrongMd5 = true;
  // The 70000-byte file carries a wrong listed digest; the 7000-byte one is correct.
  const std::string bad = harness_.AddShare(OneFile("Bad", "bad.bin", 70000, wrong));
  const std::string good = harness_.AddShare(OneFile("Good", "good.bin", 7000));
  EXPECT_EQ(Command(Download(bad, {good})), kResolveSomeFailed);
  EXPECT_FALSE(fs::exists(folder_.Path() / "bad.bin"));
  EXPECT_TRUE(fs::exists(folder_.Path() / "bad.bin.part"));  // kept for the next run
  EXPECT_NE(err_.str().find(bad), std::string::npos);
  EXPECT_NE(err_.str().find("verification failed"), std::string::npos);
  // The other link goes on and is listed alone.
  const auto lines = SplitLines(out_.str());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0][0], "good.bin");
}

TEST_F(ResolveDownloadHttpTest, NoUsableMd5MeansNotVerified) {
  auto share = OneFile("NoMd5", "plain.txt", 3000);
  // A value that is not a hex digest cannot be checked. The download still counts as resolved, but
  // the line says "not verified".
  share.files[0].md5 = "not-a-digest";
  const std::string link = harness_.AddShare(share);
  ASSERT_EQ(Command(Download(link)), kResolveAllResolved) << err_.str();
  const auto lines = SplitLines(out_.str());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0][5], "not verified");
}

TEST_F(ResolveDownloadHttpTest, RunningAgainCountsAFinishedFileAsDone) {
  const std::string link = harness_.AddShare(OneFile("Again", "again.bin", 300000));
  ASSERT_EQ(Command(Download(link)), kResolveAllResolved) << err_.str();
  const std::string first = out_.str();
  // The log is cleared so StorageBytesSent counts only the second run, which must fetch nothing.
  harness_.service.ClearLog();
  ASSERT_EQ(Command(Download(link)), kResolveAllResolved) << err_.str();
  EXPECT_EQ(out_.str(), first);  // same path, verified
  EXPECT_EQ(StorageBytesSent(), 0);
  // Exactly one entry in the folder: no leftover .part file and no numbered copy.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_.Path()), fs::directory_iterator()), 1);
}

TEST_F(ResolveDownloadHttpTest, ExpiredLinkIsRenewedAndTheDownloadGoesOnWhereItStopped) {
  DownloadScenario expiring;
  // At 1 MiB per second the cut comes after 3 << 19 = 1572864 bytes, about 1.5 s. That is past the
  // 1200 ms link lifetime, so reconnecting on the old link is refused.
  expiring.bytesPerSecond = 1 << 20;
  expiring.dropAfterBytes = 3 << 19;  // cut after a second and a half, past the link's life: 403
  expiring.linkLifetime = std::chrono::milliseconds(1200);
  const std::string link = harness_.AddShare(OneFile("Expiring", "expiring.bin", kFileSize, expiring));
  // One connection, so a single stream meets the cut and must resume on a renewed link.
  ASSERT_EQ(Command(Download(link, {"--connections", "1"})), kResolveAllResolved) << err_.str();
  const auto lines = SplitLines(out_.str());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0][5], "verified");
  EXPECT_EQ(Md5Hex(ReadWholeFile(lines[0][4])), lines[0][2]);
  std::int64_t storageRequests = 0, linkAnswers = 0;
  for (const LoggedRequest& request : harness_.service.Requests()) {
    if (request.path.starts_with("/storage/")) ++storageRequests;
    if (request.path.starts_with("/api/sharedownload")) ++linkAnswers;
  }
  EXPECT_EQ(linkAnswers, 2);                                   // resolved once more for a new link
  // The bound allows each byte once, plus one byte per storage request for the probes.
  EXPECT_LE(StorageBytesSent(), kFileSize + storageRequests);  // every byte once; probes ask for one
}

TEST_F(ResolveDownloadHttpTest, RunningAgainCountsAFinishedFileWithoutMd5AsDone) {
  auto share = OneFile("NoMd5Again", "plain.bin", 300000);
  // No checkable digest, yet a rerun must still find the finished file instead of downloading it
  // again.
  share.files[0].md5 = "not-a-digest";
  const std::string link = harness_.AddShare(share);
  ASSERT_EQ(Command(Download(link)), kResolveAllResolved) << err_.str();
  const std::string first = out_.str();
  harness_.service.ClearLog();
  ASSERT_EQ(Command(Download(link)), kResolveAllResolved) << err_.str();
  EXPECT_EQ(out_.str(), first);  // the same path, not "plain (1).bin"
  EXPECT_EQ(StorageBytesSent(), 0);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_.Path()), fs::directory_iterator()), 1);
}

TEST_F(ResolveDownloadHttpTest, AnotherFileOfTheSameNameAndSizeIsNotTakenForIt) {
  auto share = OneFile("NoMd5Other", "other.bin", 3000);
  share.files[0].md5 = "not-a-digest";
  const std::string link = harness_.AddShare(share);
  // A file of the same name and size but different bytes is put there beforehand. With no MD5 to
  // tell them apart, the command saves beside it as "other (1).bin" and must leave it untouched.
  std::ofstream(folder_.Path() / "other.bin", std::ios::binary) << std::string(3000, 'x');
  ASSERT_EQ(Command(Download(link)), kResolveAllResolved) << err_.str();
  const auto lines = SplitLines(out_.str());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(fs::path(lines[0][4]), folder_.Path() / "other (1).bin");
  EXPECT_EQ(ReadWholeFile(folder_.Path() / "other.bin"), std::string(3000, 'x'));
}

TEST_F(ResolveDownloadHttpTest, ControlCharactersInLinksAndReasonsReachNoTerminal) {
  // An escape sequence, a bell and a C1 control (CSI, U+009B) in a text that holds no link.
  EXPECT_EQ(Command({"bad\x1b]0;title\x07link\xC2\x9B"}), kResolveSomeFailed);
  const std::string err = err_.str();
  // ESC, BEL and the two-byte C1 character each become one U+FFFD (bytes EF BF BD), while the
  // printable text around them stays.
  EXPECT_NE(err.find("bad\xEF\xBF\xBD]0;title\xEF\xBF\xBDlink\xEF\xBF\xBD"), std::string::npos) << err;
  // Every byte except the final newline must be at least 0x20, which also rules out tabs and
  // further line breaks.
  for (const char c : err.substr(0, err.size() - 1))
    EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20) << err;
}

TEST_F(ResolveDownloadHttpTest, AnAria2SecretOverPlainHttpToAnotherHostIsWarnedAbout) {
  // The link cannot be resolved, so nothing is ever sent to the aria2 address.
  EXPECT_EQ(Command({"--aria2", "http://nas.example:6800/jsonrpc", "--aria2-secret", "s3cret", "no-link"}),
            kResolveSomeFailed);
  EXPECT_NE(err_.str().find("warning: the aria2 secret travels unencrypted over plain HTTP to nas.example"),
            std::string::npos)
      << err_.str();
  EXPECT_EQ(Command({"--aria2", "http://127.0.0.1:9/jsonrpc", "--aria2-secret", "s3cret", "no-link"}),
            kResolveSomeFailed);
  EXPECT_EQ(err_.str().find("warning"), std::string::npos) << err_.str();
}

TEST_F(ResolveDownloadHttpTest, RunningAgainAfterAKillResumes) {
  DownloadScenario slow;
  // 512 KiB per second makes the 2 MiB file take about four seconds, which leaves time to kill the
  // child midway.
  slow.bytesPerSecond = 512 * 1024;
  const std::string link = harness_.AddShare(OneFile("Killed", "killed.bin", kFileSize, slow));
  // A separate process, so SIGKILL ends it without any of its own cleanup running.
  testing::ResolveProcess child(Download(link, {"--connections", "1"}));
  ASSERT_TRUE(child.Started());
  // Killed once a good part went out, after the control file was written at least once.
  WaitUntilSent(kFileSize / 2);
  child.Signal(SIGKILL);
  (void)child.Wait(kChildLimitSeconds);
  const std::int64_t firstRun = StorageBytesSent();
  ASSERT_GE(firstRun, kFileSize / 2);
  // The final name must not exist yet: only a partial file may remain.
  ASSERT_FALSE(fs::exists(folder_.Path() / "killed.bin"));

  // The link was signed for the first run; resolving again hands out another, and the download goes on
  // over that one, now unthrottled.
  harness_.AddShare(OneFile("Killed", "killed.bin", kFileSize));
  harness_.service.ClearLog();
  // The same link string from the first AddShare is used again for the second run.
  ASSERT_EQ(Command(Download(link)), kResolveAllResolved) << err_.str();
  const auto lines = SplitLines(out_.str());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0][5], "verified");
  EXPECT_EQ(Md5Hex(ReadWholeFile(lines[0][4])), lines[0][2]);
  const std::int64_t secondRun = StorageBytesSent();
  // With at least 1 MiB sent by the first run, a second run under 1.5 MiB cannot have restarted
  // from zero. The sum under 3 MiB also bounds the bytes sent twice.
  EXPECT_LT(secondRun, kFileSize - kFileSize / 4) << "first run sent " << firstRun;
  EXPECT_LT(firstRun + secondRun, kFileSize + kFileSize / 2);
}

TEST_F(ResolveDownloadHttpTest, AFileAlreadyBeingDownloadedFailsTheSecondRunAndIsLeftAlone) {
  DownloadScenario slow;
  // 256 KiB per second keeps the child busy for about eight seconds, well past the second command.
  slow.bytesPerSecond = 256 * 1024;
  const std::string link = harness_.AddShare(OneFile("Twice", "twice.bin", kFileSize, slow));
  testing::ResolveProcess child(Download(link, {"--connections", "1"}));
  ASSERT_TRUE(child.Started());
  WaitUntilSent(kFileSize / 8);
  // A second run on the same link and folder while the child is still downloading must fail.
  EXPECT_EQ(Command(Download(link)), kResolveSomeFailed);
  EXPECT_NE(err_.str().find("already being downloaded"), std::string::npos) << err_.str();
  // The second run must not claim the partial file as its own kept one, because that file belongs
  // to the child.
  EXPECT_EQ(err_.str().find("partial file kept"), std::string::npos) << err_.str();
  EXPECT_EQ(out_.str(), "");
  child.Signal(SIGKILL);
  (void)child.Wait(kChildLimitSeconds);
  // After the child is killed, neither the final name nor a numbered copy exists.
  EXPECT_FALSE(fs::exists(folder_.Path() / "twice.bin"));
  EXPECT_FALSE(fs::exists(folder_.Path() / "twice (1).bin"));
}

// Ctrl-C or SIGTERM in the middle of a download: the download stops, its partial file stays for the
// next run, the command says so and exits as a shell expects of a process the signal ended.
struct StopSignalRow {
  const char* name;
  int signal;
  int status;
};

void PrintTo(const StopSignalRow& row, std::ostream* os) {
  *os << row.name;
}

// The exit statuses are 128 plus the signal number: SIGINT 2 gives 130, SIGTERM 15 gives 143.
const StopSignalRow kStopSignals[] = {{"Interrupt", SIGINT, 130}, {"Terminate", SIGTERM, 143}};

class ResolveStopTest : public ResolveDownloadFixture, public ::testing::TestWithParam<StopSignalRow> {
 protected:
  void SetUp() override { ASSERT_TRUE(harness_.Start(false)); }
};

TEST_P(ResolveStopTest, SignalStopsTheDownloadAndTheRerunCompletesIt) {
  DownloadScenario slow;
  slow.bytesPerSecond = 512 * 1024;
  const std::string link = harness_.AddShare(OneFile("Stopped", "stopped.bin", kFileSize, slow));
  testing::ResolveProcess child(Download(link, {"--connections", "1"}));
  ASSERT_TRUE(child.Started());
  // A quarter of the file, 512 KiB, has gone out before the signal is sent.
  WaitUntilSent(kFileSize / 4);
  child.Signal(GetParam().signal);
  // A generous bound: the command ends at all, with the signal's status.
  EXPECT_EQ(child.Wait(kChildLimitSeconds), GetParam().status);
  // The child's own standard error, which must report the interruption.
  const std::string err = child.ErrorText();
  EXPECT_NE(err.find("interrupted"), std::string::npos) << err;
  const std::int64_t firstRun = StorageBytesSent();
  EXPECT_LT(firstRun, kFileSize);
  EXPECT_FALSE(fs::exists(folder_.Path() / "stopped.bin"));
  // The partial file stays under the .part name for the rerun.
  EXPECT_TRUE(fs::exists(folder_.Path() / "stopped.bin.part"));

  // The same command again, now unthrottled, goes on from where the first stopped.
  harness_.AddShare(OneFile("Stopped", "stopped.bin", kFileSize));
  harness_.service.ClearLog();
  ASSERT_EQ(Command(Download(link)), kResolveAllResolved) << err_.str();
  const auto lines = SplitLines(out_.str());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0][5], "verified");
  // Fewer than 1.75 MiB sent on the rerun shows that it went on from where the first run stopped.
  EXPECT_LT(StorageBytesSent(), kFileSize - kFileSize / 8) << "first run sent " << firstRun;
}

INSTANTIATE_TEST_SUITE_P(Signals, ResolveStopTest, ::testing::ValuesIn(kStopSignals), RowName());

TEST_F(ResolveDownloadHttpTest, FailedVerificationIsItsOwnCodeInJson) {
  DownloadScenario wrong;
  wrong.wrongMd5 = true;
  const std::string bad = harness_.AddShare(OneFile("Bad", "bad.bin", 70000, wrong));
  EXPECT_EQ(Command(Download(bad, {"--json"})), kResolveSomeFailed);
  JsonDocument written;
  ASSERT_TRUE(written.Load(out_.str(), true, true)) << out_.str();
  // A failed check gets the code "verification-failed", and the entry names the link it came from.
  EXPECT_EQ(written.GetString("[0].error"), "verification-failed");
  EXPECT_EQ(written.GetString("[0].link"), bad);
}

TEST_F(ResolveDownloadHttpTest, ProgressOnlyWhenStandardErrorIsATerminal) {
  DownloadScenario slow;
  slow.bytesPerSecond = 1 << 20;
  const std::string link = harness_.AddShare(OneFile("Slow", "slow.bin", 1 << 20, slow));
  // true makes the command draw progress into err_ as it would on a terminal.
  ASSERT_EQ(Command(Download(link, {"--connections", "1"}), true), kResolveAllResolved) << err_.str();
  const std::string progress = err_.str();
  ASSERT_FALSE(progress.empty());
  // Each redraw starts with a carriage return and only the end adds a newline, so the whole
  // progress is one line on screen.
  EXPECT_EQ(progress.front(), '\r');
  EXPECT_EQ(progress.back(), '\n');
  EXPECT_EQ(std::count(progress.begin(), progress.end(), '\n'), 1);  // one line, redrawn
  EXPECT_NE(progress.find("slow.bin"), std::string::npos);
  EXPECT_NE(progress.find('%'), std::string::npos);
}

struct HostileNameRow {
  const char* name;
  std::string listed;
};

void PrintTo(const HostileNameRow& row, std::ostream* os) {
  *os << row.name;
}

// Names with parent steps, separators, backslashes, a line break and a tab, 304 characters, and
// only dots. Each must still land as one file inside the folder.
const HostileNameRow kHostileNames[] = {
    {"ParentSteps", "../../x.bin"},           {"Separator", "a/b.bin"},
    {"Backslashes", "..\\..\\y.bin"},         {"LineBreak", "line\nbreak\t.bin"},
    {"Long", std::string(300, 'n') + ".bin"}, {"OnlyDots", ".."},
};

class ResolveHostileNameTest : public ResolveDownloadFixture,
                               public ::testing::TestWithParam<HostileNameRow> {
 protected:
  void SetUp() override { ASSERT_TRUE(harness_.Start(false)); }
};

TEST_P(ResolveHostileNameTest, FileLandsInsideTheFolder) {
  const std::string link = harness_.AddShare(OneFile("Hostile", GetParam().listed, 2000));
  ASSERT_EQ(Command(Download(link)), kResolveAllResolved) << err_.str();
  const auto lines = SplitLines(out_.str());
  ASSERT_EQ(lines.size(), 1u);  // a line break in the name does not start a line
  ASSERT_EQ(lines[0].size(), 6u);
  const fs::path saved = lines[0][4];
  EXPECT_EQ(saved.parent_path(), folder_.Path());
  EXPECT_TRUE(fs::is_regular_file(saved));
  // 255 bytes is the common file system limit for one name, so the 304-character name must be
  // shortened.
  EXPECT_LE(saved.filename().string().size(), 255u);
  EXPECT_EQ(lines[0][5], "verified");
  // Nothing else anywhere in the folder or beside it.
  EXPECT_EQ(
      std::distance(fs::recursive_directory_iterator(folder_.Path()), fs::recursive_directory_iterator()), 1);
  EXPECT_FALSE(fs::exists(folder_.Path().parent_path() / "x.bin"));
}

INSTANTIATE_TEST_SUITE_P(Rows, ResolveHostileNameTest, ::testing::ValuesIn(kHostileNames), RowName());

TEST_F(ResolveDownloadHttpTest, InputFileAddsLinksSkippingBlanksAndComments) {
  const std::string first = harness_.AddShare(OneFile("First", "first.txt", 10));
  const std::string second = harness_.AddShare(OneFile("Second", "second.txt", 20));
  const std::string third = harness_.AddShare(OneFile("Third", "third.txt", 30));
  const fs::path list = folder_.Path() / "links.txt";
  // The list holds a comment, an empty line, a blank line, a padded second link ending in CRLF, a
  // commented-out first link, and a third link with no final newline.
  std::ofstream(list, std::ios::binary) << "# my shares\n\n   \n  " << second << "  \r\n#" << first << "\n"
                                        << third;
  // The link given on the command line comes first, then the file's links in order. The commented
  // first link is not resolved a second time.
  ASSERT_EQ(Command({first, "--input", list.string()}), kResolveAllResolved) << err_.str();
  std::vector<std::string> names;
  for (const auto& line : SplitLines(out_.str())) names.push_back(line.at(0));
  EXPECT_EQ(names, (std::vector<std::string>{"first.txt", "second.txt", "third.txt"}));
}

TEST_F(ResolveDownloadHttpTest, UnreadableInputFileIsAUsageError) {
  // A list that cannot be read is a usage error, and the message names the file.
  EXPECT_EQ(Command({"--input", (folder_.Path() / "missing.txt").string()}), kResolveUsageError);
  EXPECT_NE(err_.str().find("missing.txt"), std::string::npos);
}

class ResolveAria2Test : public ResolveDownloadFixture, public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(harness_.Start(false));
    ASSERT_TRUE(aria2_.Running());
  }

  // aria2 runs with the secret "s3cret"; each test passes it on in a different way.
  testing::Aria2Daemon aria2_{"s3cret"};
};

TEST_F(ResolveAria2Test, HandsTheFileToAria2WhichFetchesItWhole) {
  const std::string link = harness_.AddShare(OneFile("Aria", "aria.bin", 600000));
  // The secret comes from the environment here, with no --aria2-secret flag.
  testing::ScopedEnvironment secret("CORVELLE_ARIA2_SECRET", "s3cret");
  ASSERT_EQ(Command({"--aria2", aria2_.RpcUrl(), link}), kResolveAllResolved) << err_.str();
  const auto lines = SplitLines(out_.str());
  ASSERT_EQ(lines.size(), 1u);
  // Five columns: column 4 holds the 16-character GID that aria2 gave the download.
  ASSERT_EQ(lines[0].size(), 5u);
  const std::string& gid = lines[0][4];
  EXPECT_EQ(gid.size(), 16u);
  // Waits until aria2 reports the download's final state, which must be "complete".
  EXPECT_EQ(aria2_.WaitForEnd(gid, kAria2Limit), "complete");
  EXPECT_EQ(Md5Hex(ReadWholeFile(aria2_.Folder() / "aria.bin")), lines[0][2]);
  harness_.AcceptedRequests();  // aria2 sent the browser's User-Agent, also after the redirect
}

TEST_F(ResolveAria2Test, WrongSecretIsReported) {
  const std::string link = harness_.AddShare(OneFile("Aria", "aria.bin", 1000));
  // A wrong secret fails the link, and no line reaches standard output.
  EXPECT_EQ(Command({"--aria2", aria2_.RpcUrl(), "--aria2-secret", "wrong", link}), kResolveSomeFailed);
  EXPECT_EQ(out_.str(), "");
  EXPECT_NE(err_.str().find(link), std::string::npos);
  EXPECT_NE(err_.str().find("Unauthorized"), std::string::npos);  // aria2's own word
}

TEST_F(ResolveAria2Test, RefusedHandOffIsItsOwnCodeInJson) {
  const std::string link = harness_.AddShare(OneFile("Aria", "aria.bin", 1000));
  EXPECT_EQ(Command({"--json", "--aria2", aria2_.RpcUrl(), "--aria2-secret", "wrong", link}),
            kResolveSomeFailed);
  JsonDocument written;
  ASSERT_TRUE(written.Load(out_.str(), true, true)) << out_.str();
  // The refused hand-off gets its own JSON code, "aria2-failed".
  EXPECT_EQ(written.GetString("[0].error"), "aria2-failed");
}

}  // namespace
}  // namespace corvelle
