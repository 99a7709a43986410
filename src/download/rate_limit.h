#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>

namespace corvelle {

// A speed limit shared by every connection of every download that points to it. Each connection books
// the bytes it has just received before it writes them and holds off until they are paid for; bookings
// are paid in the order they were made, so connections share the limit evenly and the sum never
// exceeds it by more than a short burst. The limit may change at any time from any thread; 0 means none.
class RateLimit {
 public:
  explicit RateLimit(std::int64_t bytesPerSecond = 0) : bytesPerSecond_(bytesPerSecond) {}
  RateLimit(const RateLimit&) = delete;
  RateLimit& operator=(const RateLimit&) = delete;

  void SetBytesPerSecond(std::int64_t bytesPerSecond);
  [[nodiscard]] std::int64_t BytesPerSecond() const { return bytesPerSecond_.load(); }

  using Clock = std::chrono::steady_clock;

  // Books `bytes` and answers when they are paid for: now (or earlier) when they fit at once, or when
  // there is no limit.
  [[nodiscard]] Clock::time_point Claim(std::int64_t bytes);

 private:
  std::atomic<std::int64_t> bytesPerSecond_;
  std::mutex mutex_;
  Clock::time_point nextFree_{};  // guarded by mutex_: when the bytes granted so far have been paid for
};

}  // namespace corvelle
