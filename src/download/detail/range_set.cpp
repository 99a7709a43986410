#include "download/detail/range_set.h"

#include <algorithm>

namespace corvelle::detail {

void RangeSet::Add(ByteRange range) {
  if (range.begin >= range.end) return;
  // The first range that ends at or after the new one's start can merge with it; so can every range
  // after it that starts before the new one's end.
  auto first = std::lower_bound(ranges_.begin(), ranges_.end(), range.begin,
                                [](const ByteRange& r, std::int64_t at) { return r.end < at; });
  auto last = first;
  while (last != ranges_.end() && last->begin <= range.end) {
    range.begin = std::min(range.begin, last->begin);
    range.end = std::max(range.end, last->end);
    ++last;
  }
  const auto at = ranges_.erase(first, last);
  ranges_.insert(at, range);
}

std::int64_t RangeSet::Total() const {
  std::int64_t total = 0;
  for (const auto& r : ranges_) total += r.Size();
  return total;
}

std::vector<ByteRange> RangeSet::Missing(std::int64_t size) const {
  std::vector<ByteRange> missing;
  std::int64_t at = 0;
  for (const auto& r : ranges_) {
    if (r.begin >= size) break;
    if (r.begin > at) missing.push_back({at, r.begin});
    at = std::max(at, r.end);
  }
  if (at < size) missing.push_back({at, size});
  return missing;
}

}  // namespace corvelle::detail
