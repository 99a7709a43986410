// The engine against a server that breaks on purpose: every fault that can pass is retried and the
// file still arrives intact; one that does not pass ends the job with a reason.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <chrono>

#include "download/download_engine.h"
#include "download_fixture.h"
#include "flaky_file_server.h"
#include "row_name.h"

namespace corvelle {
namespace {

using testing::FlakyBehaviour;
using testing::FlakyFileServer;

constexpr std::int64_t kMiB = 1 << 20;

struct FaultRow {
  std::string name;
  FlakyBehaviour behaviour;
};

void PrintTo(const FaultRow& row, std::ostream* out) {
  *out << row.name;
}

class FaultDownloadTest : public ::testing::TestWithParam<FaultRow> {};

TEST_P(FaultDownloadTest, TheSegmentIsRetriedAndTheFileIsIntact) {
  const std::string content = testing::RandomBytes(4 * kMiB, 20);
  FlakyFileServer server(content, GetParam().behaviour);
  testing::TempFolder folder;
  DownloadJob job = testing::MakeJob(server.Url(), folder.Path(), "flaky.bin", content, 4);
  job.receiveTimeout = std::chrono::milliseconds(500);
  DownloadEngine engine;
  const DownloadResult result = engine.Run(job);
  EXPECT_EQ(result.outcome, DownloadOutcome::Verified) << result.reason;
  EXPECT_EQ(testing::ReadWholeFile(result.path), content);
  EXPECT_GT(server.Requests(), 5);  // the probe, four segments, and at least one retry
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultDownloadTest,
                         ::testing::ValuesIn(std::vector<FaultRow>{
                             {"ConnectionReset", {.brokenResponses = 3, .breakAfterBytes = 300000}},
                             {"ResetBeforeAnyByte", {.brokenResponses = 2, .breakAfterBytes = 0}},
                             {"Stall",
                              {.brokenResponses = 2, .breakAfterBytes = 200000, .breakBySilence = true}},
                             {"ServerErrorNowAndThen", {.every503 = 3}},
                         }),
                         RowName());

TEST(FaultGiveUpTest, AServerThatKeepsFailingEndsTheJobWithTheReason) {
  const std::string content = testing::RandomBytes(2 * kMiB, 21);
  FlakyFileServer server(content, {.always503 = true});
  testing::TempFolder folder;
  DownloadJob job = testing::MakeJob(server.Url(), folder.Path(), "never.bin", content, 2);
  job.maxRetries = 2;
  DownloadEngine engine;
  const DownloadResult result = engine.Run(job);
  EXPECT_EQ(result.outcome, DownloadOutcome::Failed);
  EXPECT_NE(result.reason.find("503"), std::string::npos) << result.reason;
  EXPECT_FALSE(std::filesystem::exists(folder.Path() / "never.bin"));
  EXPECT_TRUE(std::filesystem::exists(folder.Path() / "never.bin.part"));
}

// Lowers this process's file size limit (RLIMIT_FSIZE) for its lifetime, with SIGXFSZ ignored so that a
// write beyond it fails with EFBIG as a full disk would, instead of ending the process.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    previous_ = ::signal(SIGXFSZ, SIG_IGN);
    const rlimit lowered{bytes, saved_.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &lowered);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, previous_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  sighandler_t previous_ = SIG_DFL;
};

// A stream of unknown length (and no listed size) cannot be preallocated, so the limit shows in the
// middle of the writes.
TEST(WriteErrorTest, AFailedWriteEndsTheJobAtOnceAndKeepsThePartial) {
  const std::string content = testing::RandomBytes(3 * kMiB, 22);
  FlakyFileServer server(content, {.unknownLength = true});
  testing::TempFolder folder;
  DownloadJob job = testing::MakeJob(server.Url(), folder.Path(), "stream.bin", content, 4);
  job.expectedSize.reset();
  DownloadEngine engine;
  DownloadResult result;
  {
    const FileSizeLimit limit(kMiB);
    result = engine.Run(job);
  }
  EXPECT_EQ(result.outcome, DownloadOutcome::Failed);
  EXPECT_FALSE(result.reason.empty());
  EXPECT_EQ(server.Requests(), 2);  // the probe and the one stream: a write error is not retried
  EXPECT_EQ(result.path, folder.Path() / "stream.bin.part");
  EXPECT_TRUE(std::filesystem::exists(result.path));
  EXPECT_FALSE(std::filesystem::exists(folder.Path() / "stream.bin"));
}

}  // namespace
}  // namespace corvelle
