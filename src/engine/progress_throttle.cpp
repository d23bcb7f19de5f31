#include "engine/progress_throttle.h"

#include <time.h>

#include <utility>

namespace sagasu::engine {

namespace {

// steady_clock's time (CLOCK_MONOTONIC), read at the resolution of the kernel's tick.
std::chrono::steady_clock::time_point CoarseNow() {
  timespec now{};
  if (::clock_gettime(CLOCK_MONOTONIC_COARSE, &now) != 0) return std::chrono::steady_clock::now();
  return std::chrono::steady_clock::time_point(std::chrono::seconds(now.tv_sec) +
                                               std::chrono::nanoseconds(now.tv_nsec));
}

}  // namespace

ProgressThrottle::ProgressThrottle(std::chrono::milliseconds interval, Clock clock)
    : interval_(interval), clock_(std::move(clock)) {
  // A run asks for every document found and searched: the coarse clock is far cheaper to read,
  // and its few milliseconds of resolution are nothing against the interval.
  if (!clock_) clock_ = CoarseNow;
}

bool ProgressThrottle::Ready() {
  const auto now = clock_();
  if (sent_ && now - last_ < interval_) return false;
  sent_ = true;
  last_ = now;
  return true;
}

void ProgressThrottle::Reset() { sent_ = false; }

int PercentHalfEven(std::uint64_t part, std::uint64_t whole) {
  if (whole == 0) return 100;
  // part * 100 must not overflow; the callers' counts are far below 2^57.
  const std::uint64_t scaled = part * 100;
  std::uint64_t quotient = scaled / whole;
  const std::uint64_t twice_rest = (scaled % whole) * 2;
  if (twice_rest > whole || (twice_rest == whole && quotient % 2 == 1)) ++quotient;
  return static_cast<int>(quotient);
}

}  // namespace sagasu::engine
