#include "engine/progress_throttle.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace sagasu::engine {
namespace {

using std::chrono::milliseconds;

// A clock that moves only when the test says so.
class FakeClock {
 public:
  ProgressThrottle::Clock AsClock() {
    return [this] { return now_; };
  }
  void Advance(milliseconds step) { now_ += step; }

 private:
  std::chrono::steady_clock::time_point now_{std::chrono::hours(1)};
};

struct Step {
  milliseconds advance;  // moved before the call
  bool reset;            // Reset() before the call
  bool ready;            // what Ready() answers
};

TEST(ProgressThrottleTest, LetsOneUpdateThroughPerInterval) {
  FakeClock clock;
  ProgressThrottle throttle(milliseconds(40), clock.AsClock());
  const std::vector<Step> steps = {
      {milliseconds(0), false, true},    // the first call always goes through
      {milliseconds(0), false, false},   // same instant
      {milliseconds(39), false, false},  // 39 ms after the last update
      {milliseconds(1), false, true},    // exactly 40 ms after it
      {milliseconds(20), false, false},  // 20 ms after the new last update
      {milliseconds(25), false, true},   // 45 ms after it
      {milliseconds(0), true, true},     // Reset: the next call goes through at once
      {milliseconds(0), false, false},   // and counts as the last update
      {milliseconds(500), false, true},  // a long pause: one update, not several
      {milliseconds(0), false, false},
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE("step " + std::to_string(i));
    clock.Advance(steps[i].advance);
    if (steps[i].reset) throttle.Reset();
    EXPECT_EQ(throttle.Ready(), steps[i].ready);
  }
}

TEST(ProgressThrottleTest, ResetBeforeFirstCallStillLetsItThrough) {
  FakeClock clock;
  ProgressThrottle throttle(milliseconds(100), clock.AsClock());
  throttle.Reset();
  EXPECT_TRUE(throttle.Ready());
  EXPECT_FALSE(throttle.Ready());
}

TEST(ProgressThrottleTest, ZeroIntervalLetsEveryUpdateThrough) {
  FakeClock clock;
  ProgressThrottle throttle(milliseconds(0), clock.AsClock());
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(throttle.Ready());
  }
}

TEST(ProgressThrottleTest, WithoutClockUsesSteadyClock) {
  // An hour is far longer than this test runs, so only the first call goes through.
  ProgressThrottle throttle(std::chrono::hours(1));
  EXPECT_TRUE(throttle.Ready());
  EXPECT_FALSE(throttle.Ready());
  throttle.Reset();
  EXPECT_TRUE(throttle.Ready());
}

struct PercentCase {
  std::uint64_t part;
  std::uint64_t whole;
  int percent;
};

TEST(PercentHalfEvenTest, RoundsHalvesToEven) {
  const std::vector<PercentCase> cases = {
      {1, 8, 12},       // 12.5
      {3, 8, 38},       // 37.5
      {5, 8, 62},       // 62.5
      {7, 8, 88},       // 87.5
      {8, 8, 100},      //
      {1, 200, 0},      // 0.5
      {3, 200, 2},      // 1.5
      {5, 200, 2},      // 2.5
      {7, 200, 4},      // 3.5
      {1, 3, 33},       // 33.33
      {2, 3, 67},       // 66.67
      {0, 5, 0},        //
      {1, 1, 100},      //
      {199, 200, 100},  // 99.5
      {197, 200, 98},   // 98.5
      {0, 0, 100},      // nothing to do is all done
      {1, 3000000000, 0}, {1500000000, 3000000000, 50}, {4294967295, 4294967295, 100},
  };
  for (const PercentCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.part) + " of " + std::to_string(c.whole));
    EXPECT_EQ(PercentHalfEven(c.part, c.whole), c.percent);
  }
}

}  // namespace
}  // namespace sagasu::engine
