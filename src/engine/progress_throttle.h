#pragma once

#include <chrono>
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

}  // namespace sagasu::engine
