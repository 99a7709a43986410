#include "download/detail/segment_split.h"

#include <algorithm>

namespace corvelle::detail {

std::vector<ByteRange> InitialPieces(std::vector<ByteRange> missing, int connections) {
  while (static_cast<int>(missing.size()) < connections) {
    const auto largest = LargestSplittable(missing);
    if (!largest) break;
    const ByteRange whole = missing[*largest];
    const std::int64_t middle = SplitPoint(whole);
    missing[*largest].end = middle;
    missing.insert(missing.begin() + static_cast<std::ptrdiff_t>(*largest) + 1, ByteRange{middle, whole.end});
  }
  return missing;
}

std::optional<std::size_t> LargestSplittable(const std::vector<ByteRange>& remainders) {
  std::optional<std::size_t> best;
  for (std::size_t i = 0; i < remainders.size(); ++i) {
    if (remainders[i].Size() < 2 * kMinSegmentBytes) continue;
    if (!best || remainders[i].Size() > remainders[*best].Size()) best = i;
  }
  return best;
}

}  // namespace corvelle::detail
