// One writer per download: a second run of a download in progress, from another process or from the
// same one, fails at once and touches nothing, and the file that ends up final is the right one.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "download/download_engine.h"
#include "download_fixture.h"
#include "support/nginx_server.h"

namespace corvelle {
namespace {

using testing::ChildDownload;
using testing::FolderNames;
using testing::MakeJob;
using testing::ReadWholeFile;

constexpr std::int64_t kMiB = 1 << 20;

class OneWriterTest : public testing::NginxDownloadFixture {
 protected:
  // A file served at 1 MiB/s per connection: slow enough to be caught in the middle.
  DownloadJob SlowJob(const std::string& name, std::size_t size, std::uint32_t seed) {
    content_ = Publish(name, size, seed);
    return MakeJob(nginx_.Origin() + "/slow/" + name, folder_.Path(), name, content_, 2);
  }

  std::string content_;
};

TEST_F(OneWriterTest, ASecondProcessFailsAtOnceAndTheFirstFinishesVerified) {
  const DownloadJob job = SlowJob("twice.bin", 4 * kMiB, 30);
  ChildDownload first(job);
  ASSERT_TRUE(first.WaitForBytes(kMiB));
  const auto partialBefore = ReadWholeFile(folder_.Path() / "twice.bin.part").size();
  {
    ChildDownload second(job);
    EXPECT_EQ(second.Wait(), static_cast<int>(DownloadOutcome::Failed));
  }
  // The second run emptied nothing: the partial file still has its full, preallocated length.
  EXPECT_EQ(ReadWholeFile(folder_.Path() / "twice.bin.part").size(), partialBefore);
  EXPECT_EQ(first.Wait(), static_cast<int>(DownloadOutcome::Verified));
  EXPECT_EQ(ReadWholeFile(folder_.Path() / "twice.bin"), content_);
  EXPECT_EQ(FolderNames(folder_.Path()), std::vector<std::string>{"twice.bin"});
}

TEST_F(OneWriterTest, ASecondJobOfTheSameProcessFailsWithItsReason) {
  const DownloadJob job = SlowJob("same.bin", 3 * kMiB, 31);
  DownloadEngine firstEngine;
  std::atomic<std::int64_t> done{0};
  DownloadResult firstResult;
  std::thread firstRun(
      [&] { firstResult = firstEngine.Run(job, [&](const DownloadProgress& p) { done = p.bytesDone; }); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (done.load() < kMiB / 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  DownloadEngine secondEngine;
  const DownloadResult second = secondEngine.Run(job);
  firstRun.join();
  EXPECT_EQ(second.outcome, DownloadOutcome::Failed);
  EXPECT_EQ(second.failure, DownloadFailure::AlreadyRunning);
  EXPECT_EQ(second.reason, "already being downloaded");
  EXPECT_TRUE(second.path.empty());
  EXPECT_EQ(second.bytesFetched, 0);
  EXPECT_EQ(firstResult.outcome, DownloadOutcome::Verified) << firstResult.reason;
  EXPECT_EQ(ReadWholeFile(firstResult.path), content_);
  EXPECT_EQ(FolderNames(folder_.Path()), std::vector<std::string>{"same.bin"});
}

}  // namespace
}  // namespace corvelle
