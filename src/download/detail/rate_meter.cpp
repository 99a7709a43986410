#include "download/detail/rate_meter.h"

#include <cmath>

namespace corvelle::detail {
namespace {

// The time constant of the smoothing, in seconds.
constexpr double kSmoothingSeconds = 2.0;

}  // namespace

void RateMeter::Sample(Clock::time_point now, std::int64_t bytes) {
  const double seconds = std::chrono::duration<double>(now - lastTime_).count();
  if (seconds <= 0) return;
  const double current = static_cast<double>(bytes - lastBytes_) / seconds;
  // The first interval sets the rate; later ones move it by a weight that grows with their length.
  rate_ = primed_ ? rate_ + (current - rate_) * (1.0 - std::exp(-seconds / kSmoothingSeconds)) : current;
  primed_ = true;
  lastTime_ = now;
  lastBytes_ = bytes;
}

}  // namespace corvelle::detail
