// The engine against Debian's nginx: ranges, per-connection rate limits, redirects, a server without
// ranges, and the runs that must continue what an earlier run left.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "download/download_engine.h"
#include "download_fixture.h"
#include "row_name.h"
#include "support/nginx_server.h"

namespace corvelle {
namespace {

using testing::ChildDownload;
using testing::FolderNames;
using testing::MakeJob;
using testing::ReadWholeFile;
using testing::ServedBytes;

constexpr std::int64_t kMiB = 1 << 20;

class NginxDownloadTest : public testing::NginxDownloadFixture {
 protected:
  // The tests below use the path prefixes /moved/, /slow/ and /noranges/ to reach different server
  // behaviour on this fixture's own nginx.
  std::string Url(const std::string& path) const { return nginx_.Origin() + path; }
};

TEST_F(NginxDownloadTest, SeveralRedirectedConnectionsGiveTheVerifiedFile) {
  const std::string content = Publish("six.bin", 6 * kMiB, 1);
  DownloadEngine engine;
  int mostConnections = 0;
  // The progress callback keeps the highest activeConnections seen, to show the file really was
  // split over more than one connection.
  const DownloadResult result = engine.Run(
      MakeJob(Url("/moved/six.bin"), folder_.Path(), "six.bin", content, 4),
      [&](const DownloadProgress& p) { mostConnections = std::max(mostConnections, p.activeConnections); });

  EXPECT_EQ(result.outcome, DownloadOutcome::Verified) << result.reason;
  EXPECT_EQ(result.path, folder_.Path() / "six.bin");
  EXPECT_EQ(ReadWholeFile(result.path), content);
  EXPECT_EQ(FolderNames(folder_.Path()), std::vector<std::string>{"six.bin"});
  EXPECT_GE(mostConnections, 2);
  // bytesFetched is exactly the file size: neither the redirects nor the probe add to it, and no
  // range was fetched twice.
  EXPECT_EQ(result.bytesFetched, static_cast<std::int64_t>(content.size()));
  // Every request, redirected or not, carried the job's User-Agent; the ranges added up to the file.
  const std::string log = nginx_.AccessLog();
  const auto requests = testing::LogLines(log, "/");
  EXPECT_GE(testing::LogLines(log, "/moved/").size(), 4U);
  for (const auto& line : requests) EXPECT_NE(line.find("CorvelleTest/1.0"), std::string::npos) << line;
  // The redirected requests are expected to be logged under /slow/, where the body bytes are
  // summed. For 6 MiB that is 6291456, so the total must be 6291457.
  EXPECT_EQ(ServedBytes(log, "/slow/"), static_cast<std::int64_t>(content.size()) + 1);  // + the probe's byte
}

TEST_F(NginxDownloadTest, WithoutRangesOneStreamFetchesTheFile) {
  const std::string content = Publish("whole.bin", 3 * kMiB, 2);
  DownloadEngine engine;
  int mostConnections = 0;
  // Eight connections are asked for, yet without range support the engine must keep to one.
  const DownloadResult result = engine.Run(
      MakeJob(Url("/noranges/whole.bin"), folder_.Path(), "whole.bin", content, 8),
      [&](const DownloadProgress& p) { mostConnections = std::max(mostConnections, p.activeConnections); });

  EXPECT_EQ(result.outcome, DownloadOutcome::Verified) << result.reason;
  EXPECT_EQ(ReadWholeFile(result.path), content);
  EXPECT_LE(mostConnections, 1);
  const auto lines = testing::LogLines(nginx_.AccessLog(), "/noranges/");
  EXPECT_EQ(lines.size(), 2U);  // the probe, cut off, and the one stream
  // Both logged answers must be 200, since this location never answers 206.
  for (const auto& line : lines) EXPECT_NE(line.find(" 200 "), std::string::npos) << line;
}

TEST_F(NginxDownloadTest, WithoutAListedMd5TheFileIsNotVerified) {
  const std::string content = Publish("plain.bin", 2 * kMiB, 3);
  DownloadJob job = MakeJob(Url("/plain.bin"), folder_.Path(), "plain.bin", content, 4);
  // A listed MD5 that isn't a hex digest must give NotVerified rather than Mismatch.
  job.expectedMd5 = "not an md5";
  job.expectedSize.reset();
  DownloadEngine engine;
  const DownloadResult result = engine.Run(job);
  EXPECT_EQ(result.outcome, DownloadOutcome::NotVerified) << result.reason;
  EXPECT_EQ(ReadWholeFile(result.path), content);
}

TEST_F(NginxDownloadTest, Md5MismatchLeavesNothingUnderTheFinalName) {
  const std::string content = Publish("bad.bin", 2 * kMiB, 4);
  DownloadJob job = MakeJob(Url("/bad.bin"), folder_.Path(), "bad.bin", content, 4);
  // A well-formed but wrong MD5 must give Mismatch. The downloaded bytes stay intact in the .part
  // file, and nothing appears under the final name.
  job.expectedMd5 = testing::Md5Hex("something else");
  DownloadEngine engine;
  const DownloadResult result = engine.Run(job);
  EXPECT_EQ(result.outcome, DownloadOutcome::Mismatch);
  EXPECT_FALSE(result.reason.empty());
  EXPECT_FALSE(std::filesystem::exists(folder_.Path() / "bad.bin"));
  EXPECT_EQ(result.path, folder_.Path() / "bad.bin.part");
  EXPECT_EQ(ReadWholeFile(result.path), content);
}

TEST_F(NginxDownloadTest, MatchingMd5IsCheckedWithoutRegardToCase) {
  const std::string content = Publish("case.bin", kMiB, 5);
  DownloadJob job = MakeJob(Url("/case.bin"), folder_.Path(), "case.bin", content, 2);
  // Upper-cases the listed hex digest, which must still match.
  std::transform(job.expectedMd5.begin(), job.expectedMd5.end(), job.expectedMd5.begin(), ::toupper);
  DownloadEngine engine;
  EXPECT_EQ(engine.Run(job).outcome, DownloadOutcome::Verified);
}

TEST_F(NginxDownloadTest, AnExistingFileIsKeptAndTheNewOneNumbered) {
  const std::string content = Publish("report.pdf", kMiB, 6);
  // Another file already holds the final name. It must stay untouched while the download takes the
  // next numbered name.
  testing::WriteWholeFile(folder_.Path() / "report.pdf", "mine");
  DownloadEngine engine;
  const DownloadResult result =
      engine.Run(MakeJob(Url("/report.pdf"), folder_.Path(), "report.pdf", content, 2));
  EXPECT_EQ(result.outcome, DownloadOutcome::Verified) << result.reason;
  EXPECT_EQ(result.path, folder_.Path() / "report (1).pdf");
  EXPECT_EQ(ReadWholeFile(folder_.Path() / "report.pdf"), "mine");
  EXPECT_EQ(ReadWholeFile(result.path), content);
}

TEST_F(NginxDownloadTest, AnExistingVerifiedFileCountsAsDone) {
  const std::string content = testing::RandomBytes(kMiB, 7);
  // The final name already holds content with the listed size and MD5, and the URL was never
  // published. Success with an empty log proves no request was made.
  testing::WriteWholeFile(folder_.Path() / "done.bin", content);
  DownloadEngine engine;
  const DownloadResult result =
      engine.Run(MakeJob(Url("/missing.bin"), folder_.Path(), "done.bin", content, 4));
  EXPECT_EQ(result.outcome, DownloadOutcome::Verified) << result.reason;
  EXPECT_TRUE(result.alreadyPresent);
  EXPECT_EQ(result.bytesFetched, 0);
  EXPECT_EQ(result.path, folder_.Path() / "done.bin");
  EXPECT_TRUE(testing::LogLines(nginx_.AccessLog(), "/").empty());
}

TEST_F(NginxDownloadTest, KilledMidDownloadTheNextRunFetchesOnlyWhatIsMissing) {
  const std::string content = Publish("killed.bin", 6 * kMiB, 8);
  const DownloadJob job = MakeJob(Url("/slow/killed.bin"), folder_.Path(), "killed.bin", content, 2);
  {
    ChildDownload child(job);
    // Kills with SIGKILL once 2 MiB are reported, so the child can save nothing on the way out.
    // Wait then gives -1.
    ASSERT_TRUE(child.WaitForBytes(2 * kMiB));
    child.Kill();
    EXPECT_EQ(child.Wait(), -1);
  }
  EXPECT_FALSE(std::filesystem::exists(folder_.Path() / "killed.bin"));
  DownloadEngine engine;
  const DownloadResult result = engine.Run(job);
  EXPECT_EQ(result.outcome, DownloadOutcome::Verified) << result.reason;
  EXPECT_EQ(ReadWholeFile(result.path), content);
  // The second run must fetch under 5 MiB of the 6 MiB, so at least 1 MiB of the killed run's 2
  // MiB must have been kept.
  EXPECT_LT(result.bytesFetched, static_cast<std::int64_t>(content.size()) - kMiB);
  // The killed run's unrecorded tail and the bytes in flight are all that is fetched twice.
  EXPECT_LT(ServedBytes(nginx_.AccessLog(), "/slow/"), static_cast<std::int64_t>(content.size()) + kMiB);
  EXPECT_EQ(FolderNames(folder_.Path()), std::vector<std::string>{"killed.bin"});
}

TEST_F(NginxDownloadTest, CancelLeavesAPartialTheNextRunFinishes) {
  const std::string content = Publish("cancel.bin", 4 * kMiB, 9);
  const DownloadJob job = MakeJob(Url("/slow/cancel.bin"), folder_.Path(), "cancel.bin", content, 2);
  DownloadEngine engine;
  std::atomic<std::int64_t> done{0};
  std::atomic<bool> finished{false};
  // Cancels from another thread once 1 MiB is reported. The finished flag and the 20 s deadline
  // make it still call Cancel and end if Run returns first or progress stalls.
  std::thread canceller([&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (done.load() < kMiB && !finished.load() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    engine.Cancel();
  });
  // done is written by the progress callback and read by the canceller thread, hence atomic.
  const DownloadResult cancelled = engine.Run(job, [&](const DownloadProgress& p) { done = p.bytesDone; });
  finished = true;
  canceller.join();
  EXPECT_EQ(cancelled.outcome, DownloadOutcome::Cancelled);
  EXPECT_EQ(cancelled.path, folder_.Path() / "cancel.bin.part");
  EXPECT_FALSE(std::filesystem::exists(folder_.Path() / "cancel.bin"));

  const DownloadResult resumed = engine.Run(job);
  EXPECT_EQ(resumed.outcome, DownloadOutcome::Verified) << resumed.reason;
  EXPECT_EQ(ReadWholeFile(resumed.path), content);
  // The two runs add up to exactly 4 MiB: the resumed run fetches only what the cancelled one
  // hadn't kept.
  EXPECT_EQ(cancelled.bytesFetched + resumed.bytesFetched, static_cast<std::int64_t>(content.size()));
}

TEST_F(NginxDownloadTest, ResumeContinuesOverANewLink) {
  const std::string content = Publish("first-link.bin", 4 * kMiB, 10);
  testing::WriteWholeFile(nginx_.Root() / "second-link.bin", content);
  DownloadJob job = MakeJob(Url("/slow/first-link.bin"), folder_.Path(), "shared.bin", content, 2);
  DownloadEngine engine;
  // Cancel is called from inside the progress callback once 1 MiB is done.
  const DownloadResult first = engine.Run(job, [&](const DownloadProgress& p) {
    if (p.bytesDone >= kMiB) engine.Cancel();
  });
  ASSERT_EQ(first.outcome, DownloadOutcome::Cancelled);
  // Only the URL changes; folder and file name stay the same, so the second run must pick up the
  // first run's partial.
  job.url = Url("/slow/second-link.bin");
  const DownloadResult second = engine.Run(job);
  EXPECT_EQ(second.outcome, DownloadOutcome::Verified) << second.reason;
  EXPECT_EQ(ReadWholeFile(second.path), content);
  EXPECT_EQ(first.bytesFetched + second.bytesFetched, static_cast<std::int64_t>(content.size()));
  // Less than the whole file came from the second link, so part of it was reused from the first
  // run.
  EXPECT_LT(ServedBytes(nginx_.AccessLog(), "/slow/second-link.bin"),
            static_cast<std::int64_t>(content.size()));
}

TEST_F(NginxDownloadTest, AServerWhoseSizeChangedStartsOver) {
  Publish("changing.bin", 4 * kMiB, 11);
  // With empty content, MakeJob lists size 0 and the MD5 of nothing; both are cleared so the job
  // lists neither.
  DownloadJob job = MakeJob(Url("/slow/changing.bin"), folder_.Path(), "changing.bin", "", 2);
  job.expectedSize.reset();
  job.expectedMd5.clear();
  DownloadEngine engine;
  const DownloadResult first = engine.Run(job, [&](const DownloadProgress& p) {
    if (p.bytesDone >= kMiB) engine.Cancel();
  });
  ASSERT_EQ(first.outcome, DownloadOutcome::Cancelled);
  // Between runs the file is replaced by 3 MiB of other bytes.
  const std::string changed = Publish("changing.bin", 3 * kMiB, 12);
  const DownloadResult second = engine.Run(job);
  EXPECT_EQ(second.outcome, DownloadOutcome::NotVerified) << second.reason;
  EXPECT_EQ(ReadWholeFile(second.path), changed);
  // The whole new file was fetched, so nothing kept from the 4 MiB version was reused.
  EXPECT_EQ(second.bytesFetched, static_cast<std::int64_t>(changed.size()));
}

TEST_F(NginxDownloadTest, DiskFullFailsAtOnceAndKeepsThePartial) {
  const std::string content = Publish("big.bin", 4 * kMiB, 13);
  const DownloadJob job = MakeJob(Url("/big.bin"), folder_.Path(), "big.bin", content, 4);
  {
    // The child may write at most 2 MiB to any file, half of what the job needs. Its exit code is
    // compared with Failed's number.
    ChildDownload child(job, 2 * kMiB);
    EXPECT_EQ(child.Wait(), static_cast<int>(DownloadOutcome::Failed));
  }
  EXPECT_TRUE(std::filesystem::exists(folder_.Path() / "big.bin.part"));
  EXPECT_FALSE(std::filesystem::exists(folder_.Path() / "big.bin"));
  // With room again, the same job finishes from what was kept.
  DownloadEngine engine;
  // No size limit applies in this process, so the same job can finish.
  const DownloadResult result = engine.Run(job);
  EXPECT_EQ(result.outcome, DownloadOutcome::Verified) << result.reason;
  EXPECT_EQ(ReadWholeFile(result.path), content);
}

TEST_F(NginxDownloadTest, AServerThatRefusesFailsWithTheReason) {
  // nothing-here.bin was never published, so nginx answers 404.
  DownloadJob job = MakeJob(Url("/nothing-here.bin"), folder_.Path(), "x.bin", "abc", 2);
  DownloadEngine engine;
  const DownloadResult result = engine.Run(job);
  EXPECT_EQ(result.outcome, DownloadOutcome::Failed);
  EXPECT_NE(result.reason.find("404"), std::string::npos) << result.reason;
  EXPECT_TRUE(FolderNames(folder_.Path()).empty());
}

// Hostile names as the service might list them: every download lands directly inside the folder.
struct HostileRow {
  std::string name;
  std::string listed;
};

void PrintTo(const HostileRow& row, std::ostream* out) {
  *out << row.name;
}

class HostileNameTest : public NginxDownloadTest, public ::testing::WithParamInterface<HostileRow> {};

TEST_P(HostileNameTest, TheFileLandsInsideTheFolder) {
  const std::string content = Publish("payload.bin", 1024, 14);
  // inner doesn't exist yet. The engine must create it, and it must be the only entry in folder_
  // afterwards.
  const std::filesystem::path inner = folder_.Path() / "inner";
  DownloadEngine engine;
  const DownloadResult result =
      engine.Run(MakeJob(Url("/payload.bin"), inner, GetParam().listed, content, 2));
  ASSERT_EQ(result.outcome, DownloadOutcome::Verified) << result.reason;
  EXPECT_EQ(result.path.parent_path(), inner);
  // 255 bytes is the usual Linux limit for one file name, so the 300-character row must come out
  // shortened.
  EXPECT_LE(result.path.filename().string().size(), 255U);
  EXPECT_EQ(FolderNames(inner), std::vector<std::string>{result.path.filename().string()});
  // Nothing may land beside inner, as a row like "../../x" would try.
  EXPECT_EQ(FolderNames(folder_.Path()), std::vector<std::string>{"inner"});
  EXPECT_EQ(ReadWholeFile(result.path), content);
}

INSTANTIATE_TEST_SUITE_P(Names, HostileNameTest,
                         ::testing::ValuesIn(std::vector<HostileRow>{
                             {"ParentSteps", "../../x"},
                             {"Subfolder", "a/b"},
                             {"Newline", "line\nbreak.txt"},
                             {"LongName", std::string(300, 'n') + ".bin"},
                             {"CodePage936", "\xD6\xD0\xCE\xC4\xC3\xFB.txt"},
                             {"Dots", ".."},
                         }),
                         RowName());

}  // namespace
}  // namespace corvelle
