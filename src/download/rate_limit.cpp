#include "download/rate_limit.h"

#include <algorithm>

namespace corvelle {
namespace {

// Idle time earns at most this much credit, so a connection that was quiet cannot burst far past the
// limit afterwards.
constexpr std::chrono::milliseconds kBurst{100};

}  // namespace

void RateLimit::SetBytesPerSecond(std::int64_t bytesPerSecond) {
  bytesPerSecond_.store(std::max<std::int64_t>(bytesPerSecond, 0));
}

RateLimit::Clock::time_point RateLimit::Claim(std::int64_t bytes) {
  const std::int64_t rate = bytesPerSecond_.load();
  if (rate <= 0 || bytes <= 0) return Clock::time_point::min();
  const auto cost = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(static_cast<double>(bytes) / static_cast<double>(rate)));
  std::lock_guard lock(mutex_);
  nextFree_ = std::max(nextFree_, Clock::now() - kBurst) + cost;
  return nextFree_ - kBurst;
}

}  // namespace corvelle
