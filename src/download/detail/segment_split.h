#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "download/detail/range_set.h"

namespace corvelle::detail {

// No split ever makes a piece smaller than this: below it, a new request costs more than it saves.
inline constexpr std::int64_t kMinSegmentBytes = 1LL << 20;

// The missing parts of a file cut into work for `connections` connections: the largest piece is halved
// while there are fewer pieces than connections and both halves stay at least kMinSegmentBytes.
[[nodiscard]] std::vector<ByteRange> InitialPieces(std::vector<ByteRange> missing, int connections);

// Work stealing: given what each connection still has to fetch, the index of the one whose remainder to
// halve (the largest that leaves both halves at least kMinSegmentBytes), or nothing.
[[nodiscard]] std::optional<std::size_t> LargestSplittable(const std::vector<ByteRange>& remainders);

// The point where a remainder is halved; the second half goes to the connection that asked.
[[nodiscard]] inline std::int64_t SplitPoint(const ByteRange& remainder) {
  return remainder.begin + remainder.Size() / 2;
}

}  // namespace corvelle::detail
