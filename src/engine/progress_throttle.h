#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace sagasu::engine {

/// Lets an update through at most once per interval. The clock is injected so tests use a fake.
/// Not thread-safe: one owner.
class ProgressThrottle {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  explicit ProgressThrottle(std::chrono::milliseconds interval, Clock clock = {});

  /// True when an update may be sent now (and then counts as sent).
  bool Ready();
  /// Forgets the last update, so the next Ready() is true.
  void Reset();

 private:
  std::chrono::milliseconds interval_;
  Clock clock_;
  bool sent_ = false;
  std::chrono::steady_clock::time_point last_{};
};

/// part * 100 / whole rounded to the nearest whole number, a half going to the even neighbour
/// (1 of 8 gives 12, 3 of 8 gives 38, 1 of 200 gives 0). A whole of 0 gives 100: nothing to do
/// is all done.
int PercentHalfEven(std::uint64_t part, std::uint64_t whole);

}  // namespace sagasu::engine
