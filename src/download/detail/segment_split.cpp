/*
 * Plans which bytes the connections fetch: equal pieces of the missing gaps at the start, and
 * later the remainder worth halving for work stealing.
 */
#include "download/detail/segment_split.h"

#include <algorithm>

namespace corvelle::detail {

std::vector<ByteRange> InitialPieces(const std::vector<ByteRange>& missing, int connections) {
  std::int64_t total = 0;
  for (const auto& gap : missing) total += gap.Size();
  const std::int64_t piece =
      std::clamp<std::int64_t>(total / std::max(connections, 1), kMinSegmentBytes, kMaxPieceBytes);
  std::vector<ByteRange> pieces;
  for (const auto& gap : missing) {
    for (std::int64_t at = gap.begin; at < gap.end; at += piece) {
      const std::int64_t end = std::min(at + piece, gap.end);
      // Example: with 4 MiB pieces, an 8.5 MiB gap yields 4 and 4.5 MiB, while a 9 MiB gap yields
      // 4, 4 and 1 MiB.
      if (end - at < kMinSegmentBytes && at != gap.begin) {
        pieces.back().end = end;
      } else {
        pieces.push_back({at, end});
      }
    }
  }
  return pieces;
}

std::optional<std::size_t> LargestSplittable(const std::vector<ByteRange>& remainders) {
  std::optional<std::size_t> best;
  for (std::size_t i = 0; i < remainders.size(); ++i) {
    // Ties keep the earlier index.
    if (remainders[i].Size() < 2 * kMinSegmentBytes) continue;
    if (!best || remainders[i].Size() > remainders[*best].Size()) best = i;
  }
  return best;
}

}  // namespace corvelle::detail
