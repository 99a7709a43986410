#pragma once

#include <chrono>
#include <cstdint>

namespace corvelle::detail {

// A transfer rate smoothed over the last few seconds, so a display neither jumps with every burst nor
// lags behind a real change for long.
class RateMeter {
 public:
  using Clock = std::chrono::steady_clock;

  explicit RateMeter(Clock::time_point start) : lastTime_(start) {}
  // `bytes`: the total received so far.
  void Sample(Clock::time_point now, std::int64_t bytes);
  [[nodiscard]] double BytesPerSecond() const { return rate_; }

 private:
  Clock::time_point lastTime_;
  std::int64_t lastBytes_ = 0;
  double rate_ = 0;
  bool primed_ = false;
};

}  // namespace corvelle::detail
