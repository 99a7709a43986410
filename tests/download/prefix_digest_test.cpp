// The final digest of a large file stops soon after a cancel instead of reading the file to its end.
#include "download/detail/prefix_digest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "download/detail/partial_file.h"
#include "download_fixture.h"

namespace corvelle {
namespace {

using testing::BytesReadByThisProcess;

TEST(PrefixDigestTest, ACancelStopsTheFinalDigestOfALargeFile) {
  testing::TempFolder folder;
  constexpr std::int64_t kLarge = std::int64_t{4} << 30;  // sparse: no disk space needed
  // Read before the cancel comes, so that it lands while the digest is under way.
  constexpr std::int64_t kReadBeforeCancel = std::int64_t{32} << 20;
  const auto path = folder.Path() / "large.iso.part";
  ASSERT_TRUE(testing::MakeSparseFile(path, kLarge));
  detail::PartialFile file;
  ASSERT_EQ(file.Open(path), 0);

  std::atomic<bool> cancelled{false};
  std::atomic<bool> ended{false};
  const std::int64_t before = BytesReadByThisProcess();
  ASSERT_GE(before, 0);
  std::thread canceller([&] {
    while (!ended.load() && BytesReadByThisProcess() - before < kReadBeforeCancel) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    cancelled.store(true);
  });
  std::optional<std::string> digest;
  {
    detail::PrefixDigest prefix(file);
    digest = prefix.Finish(kLarge, cancelled);
  }  // the reading thread is joined here: its reads count too
  ended.store(true);
  canceller.join();
  EXPECT_FALSE(digest.has_value());
  EXPECT_LT(BytesReadByThisProcess() - before, kLarge / 4);
}

}  // namespace
}  // namespace corvelle
