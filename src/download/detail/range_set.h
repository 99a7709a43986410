#pragma once

#include <cstdint>
#include <vector>

namespace corvelle::detail {

// Bytes [begin, end) of a file.
struct ByteRange {
  std::int64_t begin = 0;
  std::int64_t end = 0;

  [[nodiscard]] std::int64_t Size() const { return end - begin; }
  friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

// A set of byte ranges kept sorted, disjoint and merged where they touch: the parts of a partial file
// known to hold the right bytes.
class RangeSet {
 public:
  void Add(ByteRange range);
  void Clear() { ranges_.clear(); }
  [[nodiscard]] const std::vector<ByteRange>& Ranges() const { return ranges_; }
  // Bytes covered.
  [[nodiscard]] std::int64_t Total() const;
  // The parts of [0, size) not covered, in order.
  [[nodiscard]] std::vector<ByteRange> Missing(std::int64_t size) const;

 private:
  std::vector<ByteRange> ranges_;
};

}  // namespace corvelle::detail
