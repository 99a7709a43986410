#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "download/detail/range_set.h"

namespace corvelle::detail {

// No split ever makes a piece smaller than this: below it, a new request costs more than it saves.
inline constexpr std::int64_t kMinSegmentBytes = 1LL << 20;
// Pieces handed out at the start are at most this large, so the connections advance through the file
// side by side and its prefix (which the digest follows) grows steadily instead of all at the end.
inline constexpr std::int64_t kMaxPieceBytes = 4LL << 20;

// The missing parts of a file cut, in file order, into pieces of one size: the missing bytes shared
// out over the connections, but at least kMinSegmentBytes and at most kMaxPieceBytes. A gap smaller
// than a piece stays whole; a rest below kMinSegmentBytes joins the piece before it.
[[nodiscard]] std::vector<ByteRange> InitialPieces(const std::vector<ByteRange>& missing, int connections);

// Work stealing: given what each connection still has to fetch, the index of the one whose remainder to
// halve (the largest that leaves both halves at least kMinSegmentBytes), or nothing.
[[nodiscard]] std::optional<std::size_t> LargestSplittable(const std::vector<ByteRange>& remainders);

// The point where a remainder is halved; the second half goes to the connection that asked.
[[nodiscard]] inline std::int64_t SplitPoint(const ByteRange& remainder) {
  return remainder.begin + remainder.Size() / 2;
}

}  // namespace corvelle::detail
