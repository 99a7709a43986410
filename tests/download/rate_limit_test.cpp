// Downloads under a shared speed limit, and the status a refused file names.
#include "download/rate_limit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "download/download_engine.h"
#include "download/link_expiry.h"
#include "download_fixture.h"
#include "support/nginx_server.h"

namespace corvelle {
namespace {

using testing::MakeJob;
using testing::ReadWholeFile;

constexpr std::size_t kMiB = 1 << 20;

using LimitedDownloadTest = testing::NginxDownloadFixture;

TEST_F(LimitedDownloadTest, DownloadsSharingOneLimitEachGiveTheirVerifiedFile) {
  const std::string first = Publish("first.bin", 2 * kMiB, 21);
  const std::string second = Publish("second.bin", 2 * kMiB, 22);
  const auto limit = std::make_shared<RateLimit>(16 * kMiB);
  DownloadJob firstJob = MakeJob(nginx_.Origin() + "/first.bin", folder_.Path(), "first.bin", first, 4);
  DownloadJob secondJob = MakeJob(nginx_.Origin() + "/second.bin", folder_.Path(), "second.bin", second, 3);
  firstJob.rateLimit = secondJob.rateLimit = limit;
  DownloadResult secondResult;
  std::thread other([&] { secondResult = DownloadEngine().Run(secondJob); });
  const DownloadResult firstResult = DownloadEngine().Run(firstJob);
  other.join();
  EXPECT_EQ(firstResult.outcome, DownloadOutcome::Verified) << firstResult.reason;
  EXPECT_EQ(secondResult.outcome, DownloadOutcome::Verified) << secondResult.reason;
  EXPECT_EQ(ReadWholeFile(folder_.Path() / "first.bin"), first);
  EXPECT_EQ(ReadWholeFile(folder_.Path() / "second.bin"), second);
}

TEST_F(LimitedDownloadTest, CancelEndsADownloadHeldBackByALowLimit) {
  const std::string content = Publish("held.bin", 4 * kMiB, 23);
  DownloadJob job = MakeJob(nginx_.Origin() + "/held.bin", folder_.Path(), "held.bin", content, 8);
  job.rateLimit = std::make_shared<RateLimit>(64 * 1024);
  DownloadEngine engine;
  std::atomic<std::int64_t> done{0};
  std::thread canceller([&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (done.load() == 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    engine.Cancel();
  });
  const auto start = std::chrono::steady_clock::now();
  const DownloadResult result = engine.Run(job, [&](const DownloadProgress& p) { done = p.bytesDone; });
  canceller.join();
  EXPECT_EQ(result.outcome, DownloadOutcome::Cancelled);
  // A generous bound: at 64 KiB/s the whole file would take a minute.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_GT(done.load(), 0);  // and its progress was heard while it was held back
}

// A file the server refuses for good names the status it was refused with; one the server keeps
// failing does not, so only the first can be an expired link.
TEST_F(LimitedDownloadTest, RefusedFileNamesItsStatus) {
  const std::string content = testing::RandomBytes(1000, 24);
  const DownloadResult missing = DownloadEngine().Run(
      MakeJob(nginx_.Origin() + "/missing.bin", folder_.Path(), "missing.bin", content, 1));
  EXPECT_EQ(missing.outcome, DownloadOutcome::Failed);
  EXPECT_EQ(missing.refusedStatus, 404);
  EXPECT_FALSE(LinkExpired(missing));

  const DownloadResult busy = DownloadEngine().Run(
      MakeJob(nginx_.Origin() + "/unavailable/busy.bin", folder_.Path(), "busy.bin", content, 1));
  EXPECT_EQ(busy.outcome, DownloadOutcome::Failed);
  EXPECT_EQ(busy.refusedStatus, 0);
}

}  // namespace
}  // namespace corvelle
