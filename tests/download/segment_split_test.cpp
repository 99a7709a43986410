/*
 * Checks the helpers that divide a file into byte ranges for a segmented download. RangeSet merges
 * ranges that touch or overlap, and reports their total and the gaps up to a length. InitialPieces
 * cuts missing ranges into pieces for the connections, within a minimum and a maximum piece size.
 * LargestSplittable and SplitPoint choose which remainder to halve.
 */
#include "download/detail/segment_split.h"

#include <gtest/gtest.h>

namespace corvelle::detail {
namespace {

constexpr std::int64_t kMiB = 1 << 20;

TEST(RangeSetTest, MergesTouchingAndOverlappingRanges) {
  RangeSet set;
  set.Add({10, 20});
  set.Add({30, 40});
  set.Add({20, 30});
  set.Add({5, 12});
  EXPECT_EQ(set.Ranges(), (std::vector<ByteRange>{{5, 40}}));
  set.Add({50, 60});
  // {5, 40} holds 35 bytes and {50, 60} holds 10, so 45.
  EXPECT_EQ(set.Total(), 45);
  EXPECT_EQ(set.Missing(70), (std::vector<ByteRange>{{0, 5}, {40, 50}, {60, 70}}));
}

TEST(SegmentSplitTest, SplitsIntoOnePiecePerConnection) {
  const auto pieces = InitialPieces({{0, 8 * kMiB}}, 8);
  ASSERT_EQ(pieces.size(), 8U);
  for (std::size_t i = 0; i < pieces.size(); ++i)
    EXPECT_EQ(pieces[i], (ByteRange{std::int64_t(i) * kMiB, std::int64_t(i + 1) * kMiB}));
}

TEST(SegmentSplitTest, NeverCutsBelowTheMinimum) {
  EXPECT_EQ(InitialPieces({{0, 3 * kMiB}}, 16),
            (std::vector<ByteRange>{{0, kMiB}, {kMiB, 2 * kMiB}, {2 * kMiB, 3 * kMiB}}));
  // Two 0.75 MiB halves would fall below the minimum, so 1.5 MiB stays whole even with 16
  // connections.
  EXPECT_EQ(InitialPieces({{0, kMiB + kMiB / 2}}, 16), (std::vector<ByteRange>{{0, kMiB + kMiB / 2}}));
  // Small gaps left by an earlier run stay as they are.
  EXPECT_EQ(InitialPieces({{0, 100}, {200, 300}}, 8), (std::vector<ByteRange>{{0, 100}, {200, 300}}));
}

TEST(SegmentSplitTest, LargeFilesGoOutInBoundedPiecesInFileOrder) {
  const auto pieces = InitialPieces({{0, 64 * kMiB + 100}}, 4);
  ASSERT_EQ(pieces.size(), 16U);
  EXPECT_EQ(pieces.front(), (ByteRange{0, kMaxPieceBytes}));
  EXPECT_EQ(pieces.back(), (ByteRange{60 * kMiB, 64 * kMiB + 100}));  // the short rest joins the last piece
  for (std::size_t i = 1; i < pieces.size(); ++i) EXPECT_EQ(pieces[i].begin, pieces[i - 1].end);
}

TEST(SegmentSplitTest, StealsFromTheLargestRemainder) {
  const std::vector<ByteRange> remainders = {
      {0, 3 * kMiB}, {}, {10 * kMiB, 15 * kMiB}, {20 * kMiB, 21 * kMiB}};
  EXPECT_EQ(LargestSplittable(remainders), 2U);
  // Index 2 holds the most, 5 MiB, and splits at its middle: 10 + 2.5 = 12.5 MiB. A range under 2
  // MiB gives nothing to split.
  EXPECT_EQ(SplitPoint(remainders[2]), 12 * kMiB + kMiB / 2);
  EXPECT_FALSE(LargestSplittable({{0, 2 * kMiB - 1}, {}}));
}

}  // namespace
}  // namespace corvelle::detail
