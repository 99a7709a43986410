/*
 * Parses a rate such as 512K into bytes a second. A K or M suffix becomes a multiplier, and the
 * rest must be a whole, non-negative decimal number.
 */
#include "rate_text.h"

#include <charconv>
#include <limits>

namespace corvelle {

std::optional<std::int64_t> ReadRate(std::string_view text) {
  std::int64_t unit = 1;
  if (!text.empty()) {
    const char last = text.back();
    if (last == 'K' || last == 'k') unit = std::int64_t{1} << 10;
    if (last == 'M' || last == 'm') unit = std::int64_t{1} << 20;
    if (unit != 1) text.remove_suffix(1);
  }
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value < 0 ||
      value > std::numeric_limits<std::int64_t>::max() / unit) {
    return std::nullopt;
  }
  return value * unit;
}

}  // namespace corvelle
