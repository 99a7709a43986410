/*
 * Checks the one-line progress text built from a file name and a DownloadProgress: percentage,
 * sizes in binary units, rate, and time left as m:ss or h:mm:ss. Parts that are not known are left
 * out, and long UTF-8 names are shortened with "..." on a character boundary.
 */
#include "progress_line.h"

#include <gtest/gtest.h>

namespace corvelle {
namespace {

// In these tests a negative total or time left, and a zero rate, stand for values that are not
// known.
DownloadProgress Progress(std::int64_t done, std::int64_t total, double rate, double left) {
  DownloadProgress progress;
  progress.bytesDone = done;
  progress.bytesTotal = total;
  progress.bytesPerSecond = rate;
  progress.secondsLeft = left;
  return progress;
}

TEST(ProgressLineTest, ShowsPercentageBytesRateAndTimeLeft) {
  // 65.2 seconds shows as "1:06", so the time left is rounded up to whole seconds.
  const std::string line = ProgressLine("a.bin", Progress(512 * 1024, 1 << 20, 2.0 * (1 << 20), 65.2));
  EXPECT_TRUE(line.starts_with("a.bin")) << line;
  EXPECT_NE(line.find("50%"), std::string::npos) << line;
  EXPECT_NE(line.find("512.0 KiB of 1.0 MiB"), std::string::npos) << line;
  EXPECT_NE(line.find("2.0 MiB/s"), std::string::npos) << line;
  EXPECT_NE(line.find("1:06 left"), std::string::npos) << line;
}

TEST(ProgressLineTest, LeavesOutWhatIsNotKnown) {
  const std::string line = ProgressLine("a.bin", Progress(100, -1, 0, -1));
  EXPECT_EQ(line, "a.bin  100 B");
}

TEST(ProgressLineTest, HoursWhenLong) {
  EXPECT_NE(ProgressLine("a", Progress(1, 10, 1, 3 * 3600 + 61)).find("3:01:01 left"), std::string::npos);
}

TEST(ProgressLineTest, LongNameIsCutOnACharacterBoundary) {
  std::string name;
  // 40 three-byte characters make 120 bytes. A cut position that is a multiple of 3 falls between
  // characters, never inside one.
  for (int i = 0; i < 40; ++i) name += "\xe7\xa4\xba";  // 示
  const std::string line = ProgressLine(name, Progress(0, 10, 0, -1));
  const std::size_t end = line.find("...");
  ASSERT_NE(end, std::string::npos);
  EXPECT_LT(end, name.size());
  EXPECT_EQ(end % 3, 0u);  // whole characters only
}

}  // namespace
}  // namespace corvelle
