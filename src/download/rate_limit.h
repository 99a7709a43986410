#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>

namespace corvelle {

// A speed limit shared by every connection of every download that points to it. Each connection asks
// for the bytes it has just received before it writes them and waits its turn; turns are handed out in
// the order they were asked for, so connections share the limit evenly and the sum never exceeds it by
// more than a short burst. The limit may change at any time from any thread; 0 means none.
class RateLimit {
 public:
  explicit RateLimit(std::int64_t bytesPerSecond = 0) : bytesPerSecond_(bytesPerSecond) {}
  RateLimit(const RateLimit&) = delete;
  RateLimit& operator=(const RateLimit&) = delete;

  void SetBytesPerSecond(std::int64_t bytesPerSecond);
  [[nodiscard]] std::int64_t BytesPerSecond() const { return bytesPerSecond_.load(); }

  // Blocks until `bytes` fit under the limit; returns at once when there is none.
  void Take(std::int64_t bytes);

 private:
  using Clock = std::chrono::steady_clock;

  std::atomic<std::int64_t> bytesPerSecond_;
  std::mutex mutex_;
  Clock::time_point nextFree_{};  // guarded by mutex_: when the bytes granted so far have been paid for
};

}  // namespace corvelle
