#pragma once

#include <algorithm>
#include <chrono>

namespace corvelle::detail {

// The wait before retry number `retry` (1, 2, ...): the back-off doubled on each retry, at most a
// minute.
[[nodiscard]] inline std::chrono::milliseconds RetryDelay(std::chrono::milliseconds backoff, int retry) {
  const int doublings = std::clamp(retry - 1, 0, 16);
  return std::min<std::chrono::milliseconds>(backoff * (1LL << doublings), std::chrono::minutes(1));
}

}  // namespace corvelle::detail
