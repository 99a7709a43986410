#include "download/rate_limit.h"

#include <algorithm>
#include <thread>

namespace corvelle {
namespace {

// Idle time earns at most this much credit, so a connection that was quiet cannot burst far past the
// limit afterwards.
constexpr std::chrono::milliseconds kBurst{100};

}  // namespace

void RateLimit::SetBytesPerSecond(std::int64_t bytesPerSecond) {
  bytesPerSecond_.store(std::max<std::int64_t>(bytesPerSecond, 0));
}

void RateLimit::Take(std::int64_t bytes) {
  const std::int64_t rate = bytesPerSecond_.load();
  if (rate <= 0 || bytes <= 0) return;
  const auto cost = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(static_cast<double>(bytes) / static_cast<double>(rate)));
  Clock::time_point due;
  {
    std::lock_guard lock(mutex_);
    const Clock::time_point now = Clock::now();
    nextFree_ = std::max(nextFree_, now - kBurst) + cost;
    due = nextFree_ - kBurst;
  }
  std::this_thread::sleep_until(due);
}

}  // namespace corvelle
