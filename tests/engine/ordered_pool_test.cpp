#include "engine/ordered_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "engine/types.h"

namespace sagasu::engine {
namespace {

using namespace std::chrono_literals;

// Long enough for any wait that should end to end on a loaded machine.
constexpr auto kPatience = 20s;
// How long a worker that should stay put is given to go on wrongly.
constexpr auto kSettle = 200ms;
constexpr int kSkipped = -1;

// Opened once; waits end when it is open.
class Gate {
 public:
  void Open() {
    {
      const std::lock_guard lock(mutex_);
      open_ = true;
    }
    opened_.notify_all();
  }
  // False when it did not open in time.
  bool Wait() {
    std::unique_lock lock(mutex_);
    return opened_.wait_for(lock, kPatience, [this] { return open_; });
  }
  // Waits until it opens or `stop` is set.
  void WaitOrStop(const StopFlag& stop) {
    std::unique_lock lock(mutex_);
    while (!open_ && !StopRequested(stop)) opened_.wait_for(lock, 1ms);
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

// Waits until `done` holds; false when it did not in time.
bool WaitUntil(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// What a job's body may do: the pool's Job, without its type.
class JobControl {
 public:
  virtual ~JobControl() = default;
  virtual void Publish(std::string piece) = 0;  // counted as its size
  virtual void SetProgress(int progress) = 0;
  virtual void Keep(std::string text, std::size_t bytes) = 0;
  virtual void EndAfter() = 0;
};

// Jobs whose bodies a test gives, with a record of what the workers and the emitter did.
class TestJobs {
 public:
  using Result = int;
  struct Kept {
    std::string text;
    std::size_t bytes = 0;
  };
  using Piece = std::string;
  using Output = OrderedOutput<int, Kept, std::string>;
  class Worker;

  static std::size_t Bytes(const Kept& kept) { return kept.bytes; }
  static int Skipped() { return kSkipped; }

  // The body of job `index` on a worker; its result. Default: the index times 10.
  std::function<int(std::size_t index, JobControl& job)> body = [](std::size_t index, JobControl&) {
    return static_cast<int>(index) * 10;
  };
  // Whether the hand-over goes on after `done`. Default: yes.
  std::function<bool(const Output& done)> go_on = [](const Output&) { return true; };
  // Worker::Help's answer (each call counted); none: the workers have no other work.
  std::function<bool()> help;

  void Begin(std::size_t index) { Record("begin " + std::to_string(index)); }
  void Progress(std::size_t /*index*/, int /*progress*/) {}
  void HandOnPiece(const std::string& piece) {
    Record("piece " + piece);
    piece_seen_.Open();
  }
  bool HandOut(Output& done, bool begin) {
    if (begin) Begin(done.index);
    for (const std::string& piece : done.pieces) Record("piece " + piece);
    std::string line = "out " + std::to_string(done.index) + " " + std::to_string(done.result);
    if (done.kept != nullptr) line += " kept " + done.kept->text;
    if (done.progress != 0) line += " progress " + std::to_string(done.progress);
    Record(line);
    const bool more = go_on(done);
    const std::lock_guard lock(mutex_);
    handed_out_.push_back(done.index);
    return more;
  }

  // Called by the bodies.
  void Started(std::size_t index) {
    {
      const std::lock_guard lock(mutex_);
      started_.push_back(index);
    }
    changed_.notify_all();
  }
  void Finished(std::size_t index) {
    {
      const std::lock_guard lock(mutex_);
      finished_.push_back(index);
    }
    changed_.notify_all();
  }
  // Waits until `count` jobs have started (or finished); false when they did not in time.
  bool WaitStarted(std::size_t count) { return WaitFor(started_, count); }
  bool WaitFinished(std::size_t count) { return WaitFor(finished_, count); }
  bool IsFinished(std::size_t index) {
    const std::lock_guard lock(mutex_);
    return std::find(finished_.begin(), finished_.end(), index) != finished_.end();
  }

  std::vector<std::string> events() {
    const std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<std::size_t> started() {
    const std::lock_guard lock(mutex_);
    return started_;
  }
  std::vector<std::size_t> finished() {
    const std::lock_guard lock(mutex_);
    return finished_;
  }
  std::vector<std::size_t> handed_out() {
    const std::lock_guard lock(mutex_);
    return handed_out_;
  }
  Gate& piece_seen() { return piece_seen_; }
  int help_calls() const { return help_calls_.load(); }

 private:
  void Record(std::string event) {
    const std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
  }
  bool WaitFor(const std::vector<std::size_t>& list, std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kPatience, [&] { return list.size() >= count; });
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> events_;  // the emitter's calls, in order
  std::vector<std::size_t> started_;
  std::vector<std::size_t> finished_;
  std::vector<std::size_t> handed_out_;
  Gate piece_seen_;  // the emitter handed on a piece while its job ran
  std::atomic<int> help_calls_{0};
};

using Pool = OrderedPool<TestJobs>;

class TestJobs::Worker {
 public:
  explicit Worker(TestJobs& jobs) : jobs_(jobs) {}
  bool HelpsWhileOpen() const { return static_cast<bool>(jobs_.help); }
  bool Help() {
    ++jobs_.help_calls_;
    return jobs_.help();
  }
  void Claimed(std::span<const std::size_t> /*jobs*/) {}
  int RunJob(std::size_t index, std::size_t /*position*/, Pool::Job& job) {
    Control control(job);
    jobs_.Started(index);
    const int result = jobs_.body(index, control);
    jobs_.Finished(index);
    return result;
  }

 private:
  class Control final : public JobControl {
   public:
    explicit Control(Pool::Job& job) : job_(job) {}
    void Publish(std::string piece) override {
      const std::size_t bytes = piece.size();
      job_.Publish(std::move(piece), bytes);
    }
    void SetProgress(int progress) override { job_.SetProgress(progress); }
    void Keep(std::string text, std::size_t bytes) override {
      job_.Keep(std::make_unique<Kept>(Kept{std::move(text), bytes}));
    }
    void EndAfter() override { job_.EndAfter(); }

   private:
    Pool::Job& job_;
  };

  TestJobs& jobs_;
};

OrderedPoolLimits Limits(std::size_t slots, std::size_t budget) {
  OrderedPoolLimits limits;
  limits.slots = slots;
  limits.budget = budget;
  limits.tick = 5ms;
  return limits;
}

// A pool over `count` jobs with `workers` workers, made, started and emptied on a thread of its
// own (its owner, the emitter); the future gives what Emit returned.
struct PoolRun {
  PoolRun(TestJobs& jobs, const StopFlag& stop, unsigned workers, std::size_t count,
          const OrderedPoolLimits& limits) {
    emitted = std::async(std::launch::async, [&jobs, &stop, workers, count, limits] {
      Pool pool(jobs, stop, workers, count, false, limits);
      EXPECT_TRUE(pool.Start(workers));
      return pool.Emit();
    });
  }
  // What Emit returned; fails the test when it did not return in time.
  bool Stopped() {
    EXPECT_EQ(emitted.wait_for(kPatience), std::future_status::ready) << "the emitter hangs";
    return emitted.get();
  }
  std::future<bool> emitted;
};

// "begin k", "out k RESULT" for each job from 1 to `count`, as a one-thread run gives them.
std::vector<std::string> InOrder(std::size_t count) {
  std::vector<std::string> events;
  for (std::size_t k = 1; k <= count; ++k) {
    events.push_back("begin " + std::to_string(k));
    events.push_back("out " + std::to_string(k) + " " + std::to_string(k * 10));
  }
  return events;
}

TEST(OrderedPoolTest, JobsFinishedOutOfOrderAreHandedOutInOrder) {
  // Four workers, and in each group of four jobs a job ends only after the next one has ended,
  // so they end 4, 3, 2, 1, 8, 7, 6, 5, ...
  constexpr std::size_t kJobs = 12;
  TestJobs jobs;
  jobs.body = [&jobs](std::size_t index, JobControl&) {
    if (index % 4 != 0) {
      while (!jobs.IsFinished(index + 1)) std::this_thread::sleep_for(1ms);
    }
    return static_cast<int>(index) * 10;
  };
  const StopFlag stop{false};
  PoolRun run(jobs, stop, 4, kJobs, Limits(64, 1 << 20));
  EXPECT_FALSE(run.Stopped());
  const std::vector<std::size_t> finished = jobs.finished();
  ASSERT_EQ(finished.size(), kJobs);
  EXPECT_FALSE(std::is_sorted(finished.begin(), finished.end()));
  EXPECT_EQ(jobs.events(), InOrder(kJobs));
}

TEST(OrderedPoolTest, EveryNumberOfWorkersGivesTheSameOutput) {
  // Jobs of uneven length, kept output for every third, progress for each: the same calls for
  // every number of workers, and the ring much smaller than the number of jobs.
  constexpr std::size_t kJobs = 300;
  for (const unsigned workers : {1u, 2u, 7u}) {
    SCOPED_TRACE(workers);
    TestJobs jobs;
    jobs.body = [](std::size_t index, JobControl& job) {
      if (index % 17 == 0) std::this_thread::sleep_for(2ms);
      job.SetProgress(static_cast<int>(index % 100) + 1);
      if (index % 3 == 0) job.Keep("k" + std::to_string(index), 10);
      return static_cast<int>(index) * 10;
    };
    const StopFlag stop{false};
    PoolRun run(jobs, stop, workers, kJobs, Limits(16, 1 << 20));
    EXPECT_FALSE(run.Stopped());
    std::vector<std::string> expected;
    for (std::size_t k = 1; k <= kJobs; ++k) {
      expected.push_back("begin " + std::to_string(k));
      std::string out = "out " + std::to_string(k) + " " + std::to_string(k * 10);
      if (k % 3 == 0) out += " kept k" + std::to_string(k);
      out += " progress " + std::to_string(k % 100 + 1);
      expected.push_back(out);
    }
    EXPECT_EQ(jobs.events(), expected);
  }
}

TEST(OrderedPoolTest, PiecesOfTheFrontJobGoOutWhileItRuns) {
  // The front job hands on a piece of more than twice the budget, and waits until the emitter
  // has handed it on before it goes on: neither may wait for the other.
  TestJobs jobs;
  bool seen_while_running = false;
  jobs.body = [&](std::size_t index, JobControl& job) {
    if (index == 1) {
      job.Publish("a1");
      seen_while_running = jobs.piece_seen().Wait();
      job.Publish("b1");
    }
    if (index == 2) job.Publish("a2");
    return static_cast<int>(index) * 10;
  };
  const StopFlag stop{false};
  PoolRun run(jobs, stop, 2, 2, Limits(64, 1));
  EXPECT_FALSE(run.Stopped());
  EXPECT_TRUE(seen_while_running);
  const std::vector<std::string> expected = {"begin 1", "piece a1", "piece b1", "out 1 10",
                                             "begin 2", "piece a2", "out 2 20"};
  EXPECT_EQ(jobs.events(), expected);
}

TEST(OrderedPoolTest, RingBoundsTheJobsInFlight) {
  // While job 1 runs, jobs past the ring's four slots are not taken, however many workers wait.
  constexpr std::size_t kJobs = 20;
  TestJobs jobs;
  Gate first;
  jobs.body = [&first](std::size_t index, JobControl&) {
    if (index == 1) first.Wait();
    return static_cast<int>(index) * 10;
  };
  const StopFlag stop{false};
  PoolRun run(jobs, stop, 3, kJobs, Limits(4, 1 << 20));
  ASSERT_TRUE(jobs.WaitFinished(3));
  std::this_thread::sleep_for(kSettle);
  EXPECT_EQ(jobs.started().size(), 4u);
  first.Open();
  EXPECT_FALSE(run.Stopped());
  EXPECT_EQ(jobs.events(), InOrder(kJobs));
}

TEST(OrderedPoolTest, BudgetHoldsBackWorkersWhileTheFrontJobRuns) {
  // Each job after the first keeps 60 bytes; with a budget of 100 the workers take no new job
  // once two of them are held, until job 1 is handed out. (Three workers: at most two jobs run
  // beside job 1 when the budget is reached, so no more than jobs 1 to 4 are taken.)
  constexpr std::size_t kJobs = 20;
  TestJobs jobs;
  Gate first;
  jobs.body = [&first](std::size_t index, JobControl& job) {
    if (index == 1) {
      first.Wait();
    } else {
      job.Keep(std::to_string(index), 60);
    }
    return static_cast<int>(index) * 10;
  };
  const StopFlag stop{false};
  PoolRun run(jobs, stop, 3, kJobs, Limits(64, 100));
  ASSERT_TRUE(jobs.WaitFinished(2));
  std::this_thread::sleep_for(kSettle);
  EXPECT_LE(jobs.started().size(), 4u);
  first.Open();
  EXPECT_FALSE(run.Stopped());
  std::vector<std::string> expected;
  for (std::size_t k = 1; k <= kJobs; ++k) {
    expected.push_back("begin " + std::to_string(k));
    expected.push_back("out " + std::to_string(k) + " " + std::to_string(k * 10) +
                       (k == 1 ? "" : " kept " + std::to_string(k)));
  }
  EXPECT_EQ(jobs.events(), expected);
}

TEST(OrderedPoolTest, PieceBeyondTheBudgetWaitsUntilItsJobIsAtTheFront) {
  // Job 2 hands on 250 bytes, more than twice the budget, while job 1 runs: its worker waits in
  // Publish until job 1 is handed out, and its piece comes after job 1.
  TestJobs jobs;
  Gate first;
  std::atomic<bool> published{false};
  jobs.body = [&](std::size_t index, JobControl& job) {
    if (index == 1) first.Wait();
    if (index == 2) {
      job.Publish(std::string(250, 'x'));
      published = true;
    }
    return static_cast<int>(index) * 10;
  };
  const StopFlag stop{false};
  PoolRun run(jobs, stop, 2, 2, Limits(64, 100));
  ASSERT_TRUE(jobs.WaitStarted(2));
  std::this_thread::sleep_for(kSettle);
  EXPECT_FALSE(published);
  first.Open();
  EXPECT_FALSE(run.Stopped());
  EXPECT_TRUE(published);
  const std::vector<std::string> expected = {"begin 1", "out 1 10", "begin 2",
                                             "piece " + std::string(250, 'x'), "out 2 20"};
  EXPECT_EQ(jobs.events(), expected);
}

TEST(OrderedPoolTest, StopHandsOutAPrefixAndRunsNoJobAfterIt) {
  // Job 10 sets the stop: no job is begun after it (with one worker; with several, those begun
  // before it may end), and what comes out is jobs 1 to some m before job 10, each as it was
  // run: job 10 is done only after the stop, and the emitter looks at the flag before each job.
  constexpr std::size_t kJobs = 200;
  for (const unsigned workers : {1u, 4u}) {
    SCOPED_TRACE(workers);
    TestJobs jobs;
    StopFlag stop{false};
    jobs.body = [&stop](std::size_t index, JobControl&) {
      if (index == 10) stop = true;
      return static_cast<int>(index) * 10;
    };
    PoolRun run(jobs, stop, workers, kJobs, Limits(64, 1 << 20));
    EXPECT_TRUE(run.Stopped());
    const std::vector<std::size_t> started = jobs.started();
    if (workers == 1) {
      EXPECT_EQ(started.size(), 10u);
      EXPECT_TRUE(std::is_sorted(started.begin(), started.end()));
    }
    const std::vector<std::size_t> out = jobs.handed_out();
    EXPECT_LE(out.size(), 9u);
    // (The job after the last one handed out may have been begun.)
    const std::vector<std::string> events = jobs.events();
    std::vector<std::string> expected = InOrder(out.size());
    if (events.size() == expected.size() + 1) {
      expected.push_back("begin " + std::to_string(out.size() + 1));
    }
    EXPECT_EQ(events, expected);
  }
}

TEST(OrderedPoolTest, StopBeforeTheHandOverHandsOutNothing) {
  TestJobs jobs;
  const StopFlag stop{true};
  PoolRun run(jobs, stop, 2, 50, Limits(64, 1 << 20));
  EXPECT_TRUE(run.Stopped());
  EXPECT_TRUE(jobs.events().empty());
  EXPECT_TRUE(jobs.started().empty());
}

TEST(OrderedPoolTest, StopReleasesAWorkerHeldBackByTheBudget) {
  // Job 2's worker waits in Publish behind job 1; a stop lets it go on while job 1 still runs
  // (job 1 sees the stop, then waits for job 2's Publish to return), and the hand-over ends
  // without handing out anything.
  TestJobs jobs;
  StopFlag stop{false};
  Gate never;
  std::atomic<bool> published{false};
  bool released_while_running = false;
  jobs.body = [&](std::size_t index, JobControl& job) {
    if (index == 1) {
      never.WaitOrStop(stop);
      released_while_running = WaitUntil([&] { return published.load(); });
    }
    if (index == 2) {
      job.Publish(std::string(250, 'x'));
      published = true;
    }
    return static_cast<int>(index) * 10;
  };
  PoolRun run(jobs, stop, 2, 3, Limits(64, 100));
  ASSERT_TRUE(jobs.WaitStarted(2));
  std::this_thread::sleep_for(kSettle);
  EXPECT_FALSE(published);
  stop = true;
  EXPECT_TRUE(run.Stopped());
  EXPECT_TRUE(released_while_running);
  EXPECT_TRUE(jobs.handed_out().empty());
  EXPECT_EQ(jobs.started().size(), 2u);
}

TEST(OrderedPoolTest, JobThatEndsTheRunTakesUpNoJobAfterIt) {
  // One worker takes many jobs at a time; job 5 needs none after it: the jobs taken with it are
  // not run, none is taken afterwards, and the hand-over ends at job 5 as HandOut says.
  constexpr std::size_t kJobs = 200;
  TestJobs jobs;
  jobs.body = [](std::size_t index, JobControl& job) {
    if (index == 5) job.EndAfter();
    return static_cast<int>(index) * 10;
  };
  jobs.go_on = [](const TestJobs::Output& done) { return done.index != 5; };
  const StopFlag stop{false};
  PoolRun run(jobs, stop, 1, kJobs, Limits(64, 1 << 20));
  EXPECT_FALSE(run.Stopped());
  const std::vector<std::size_t> started = jobs.started();
  EXPECT_EQ(started, (std::vector<std::size_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(jobs.events(), InOrder(5));
}

TEST(OrderedPoolTest, HandOverThatEndsEarlyLetsHeldBackWorkersGo) {
  // Jobs 2 to 4 are all taken before any of them hands on a piece of more than twice the
  // budget: their workers wait in Publish. The hand-over ends at job 1, which frees job 2 (now
  // at the front); the pool's end must wake the workers of jobs 3 and 4 (the tick is far longer
  // than the test may take) to join them.
  TestJobs jobs;
  jobs.body = [&jobs](std::size_t index, JobControl& job) {
    if (index == 1) std::this_thread::sleep_for(kSettle);
    if (index > 1) {
      EXPECT_TRUE(jobs.WaitStarted(4));
      job.Publish(std::string(250, 'x'));
    }
    return static_cast<int>(index) * 10;
  };
  // (The workers that the front's move woke wait again meanwhile.)
  jobs.go_on = [](const TestJobs::Output&) {
    std::this_thread::sleep_for(kSettle);
    return false;
  };
  OrderedPoolLimits limits = Limits(64, 100);
  limits.tick = std::chrono::duration_cast<std::chrono::milliseconds>(10 * kPatience);
  const StopFlag stop{false};
  const auto begin = std::chrono::steady_clock::now();
  PoolRun run(jobs, stop, 4, 4, limits);
  EXPECT_FALSE(run.Stopped());
  EXPECT_LT(std::chrono::steady_clock::now() - begin, kPatience);
  EXPECT_EQ(jobs.handed_out(), (std::vector<std::size_t>{1}));
  EXPECT_EQ(jobs.started().size(), 4u);
}

TEST(OrderedPoolTest, JobsAddedWhileItRunsAreTakenOnlyOnceAdded) {
  // An open pool: the workers help while there is nothing to take, take only the jobs added,
  // and after CloseJobs the rest; everything comes out in order.
  constexpr std::size_t kAdded = 10;
  constexpr std::size_t kTotal = 25;
  TestJobs jobs;
  std::atomic<bool> closed{false};
  std::atomic<std::size_t> taken_before_close{0};
  jobs.body = [&](std::size_t index, JobControl&) {
    if (!closed) {
      std::size_t seen = taken_before_close.load();
      while (index > seen && !taken_before_close.compare_exchange_weak(seen, index)) {
      }
    }
    return static_cast<int>(index) * 10;
  };
  jobs.help = [] { return false; };
  const StopFlag stop{false};
  std::future<bool> emitted = std::async(std::launch::async, [&] {
    Pool pool(jobs, stop, 3, 0, true, Limits(64, 1 << 20));
    EXPECT_TRUE(pool.Start(3));
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (jobs.help_calls() == 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(1ms);
    }
    pool.AddJobs(kAdded);
    EXPECT_TRUE(jobs.WaitFinished(kAdded));
    std::this_thread::sleep_for(kSettle);
    closed = true;
    pool.CloseJobs(kTotal);
    return pool.Emit();
  });
  ASSERT_EQ(emitted.wait_for(kPatience), std::future_status::ready);
  EXPECT_FALSE(emitted.get());
  EXPECT_GT(jobs.help_calls(), 0);
  EXPECT_EQ(taken_before_close.load(), kAdded);
  EXPECT_EQ(jobs.events(), InOrder(kTotal));
}

TEST(OrderedPoolTest, ClaimCountSharesTheLastJobsOut) {
  struct Case {
    std::size_t left;
    std::size_t workers;
    bool open;
    std::size_t want;
  };
  const Case cases[] = {
      {1, 4, false, 1},     {16, 4, false, 1}, {17, 4, false, 1}, {34, 4, false, 2},
      {1000, 4, false, 32}, {20, 4, true, 4},  {0, 1, true, 1},   {100, 1, false, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.left << " left, " << c.workers << " workers");
    EXPECT_EQ(OrderedPoolClaimCount(c.left, c.workers, c.open, 32), c.want);
  }
}

}  // namespace
}  // namespace sagasu::engine
