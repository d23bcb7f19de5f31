#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <new>
#include <span>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "engine/types.h"

namespace sagasu::engine {

/// The sizes and timings of an OrderedPool.
struct OrderedPoolLimits {
  /// Jobs in flight at most: taken by a worker and not yet handed out (the ring's slots). At
  /// least 2.
  std::size_t slots = 4096;
  /// The memory budget, in the bytes the jobs say they hold (their pieces, and what a done job
  /// keeps). While the pool holds this much, workers take no new job but the front one, and a
  /// worker that hands on a piece waits unless its job is among the next to go out; past twice
  /// this much, every worker but the front job's waits. The front job always goes on, so one
  /// job alone may hold more than the budget.
  std::size_t budget = std::size_t{4} << 20;
  /// The emitter waits until this many jobs from the front are done (at most slots / 2), or
  /// fewer when no more can be done before it hands some out.
  std::size_t emit_batch = 128;
  /// The emitter takes at most this many done jobs out of the ring at a time.
  std::size_t max_round = 4096;
  /// The emitter gives back room in the budget each time it has handed on this many bytes.
  std::size_t release_step = std::size_t{512} << 10;
  /// A worker that hands on a piece counts what the jobs from the front to its own hold, for at
  /// most this many jobs: a job further on counts as if the budget were held before it.
  std::size_t near_jobs = 8192;
  /// While the pool is open, AddJobs wakes a waiting worker only when it adds this many jobs at
  /// once (a wake costs the caller far more than the hand-over); waiting workers look again
  /// every `open_poll`.
  std::size_t wake_backlog = 256;
  std::chrono::milliseconds open_poll{1};
  /// The emitter wakes at least this often while it waits (Jobs::Progress), and a worker held
  /// back by the budget looks again this often.
  std::chrono::milliseconds tick{40};
};

/// How many jobs a worker takes at once when `left` jobs are there to take and `workers` workers
/// share them (`open`: more may come), at most `most`: a few at a time while many are left, one
/// at a time towards the end so that the last ones are shared out.
std::size_t OrderedPoolClaimCount(std::size_t left, std::size_t workers, bool open,
                                  std::size_t most);

/// A done job on its way out, as the emitter hands it to Jobs::HandOut.
template <typename Result, typename Kept, typename Piece>
struct OrderedOutput {
  std::size_t index;           // the job's number, from 1
  std::unique_ptr<Kept> kept;  // what the job kept; none: it kept nothing
  std::vector<Piece> pieces;   // the pieces it handed on that are not handed out yet, in order
  Result result;               // what its RunJob returned (or Jobs::Skipped())
  int progress;                // the last progress it reported
  std::size_t bytes;           // counted against the budget until it is handed out
};

/// Runs numbered jobs (1, 2, ... in the order they must come out) on worker threads, a bounded
/// number at a time, and hands their outputs to one emitter strictly in job order, whatever the
/// order in which the workers finish them.
///
/// Each job taken gets a slot of a ring of `limits.slots`; a worker takes job `k` only once job
/// `k - slots` has been handed out, so the jobs in flight are bounded. While a job runs, its
/// worker may hand on pieces of its output (Job::Publish): those of the front job (the next to
/// be handed out) go out at once, the others wait in its slot. A job that ends keeps what it
/// made (Job::Keep) in its slot until the emitter hands it out. What the slots hold counts
/// against the budget (see OrderedPoolLimits::budget): past it, workers wait instead of taking
/// new jobs or handing on more pieces, but the front job always goes on, so the pool never
/// waits for itself.
///
/// Wakes are few, since a wake costs the waking thread far more than a hand-over: the emitter
/// sleeps until a batch of jobs at the front is done (or its tick passes, or no more can be done
/// before it hands some out), a worker only while it may take no job, and a woken worker wakes
/// the next while jobs are left.
///
/// The jobs may be known at the start (`known` at construction) or added while the pool runs
/// (`open`: AddJobs, then CloseJobs with the total). Workers that find nothing to take in an open
/// pool do the worker's other work (Worker::Help) or wait.
///
/// A stop (the flag given at construction): a worker reads it before each job and after it is
/// set takes no more (a job it has taken but not begun ends as Jobs::Skipped()); a job under way
/// ends when it sees the flag itself (the emitter waits for the front job to end). The emitter
/// reads it before it hands out each job and ends the hand-over there once it is set, and also
/// when the next job will never be taken: what comes out is always a prefix of the whole
/// sequence. A worker held back by the budget goes on at once after a stop.
///
/// `Jobs` says what a job is; the pool uses:
///   - `Jobs::Result`: each job's result, small, default-constructible and copyable (every slot
///     holds one); `static Result Jobs::Skipped()`, the result of a job taken but never begun.
///   - `Jobs::Kept`: what a done job keeps for the emitter, held by std::unique_ptr (none: it
///     kept nothing); `static std::size_t Jobs::Bytes(const Kept&)`, what it counts against the
///     budget (read once the job is done; it must not change then).
///   - `Jobs::Piece`: a part of a job's output handed on before the job is done; movable.
///   - `Jobs::Worker`, one worker's state, made on the worker's thread before it takes a job as
///     `Worker(Jobs&)`. On that thread only:
///       `bool HelpsWhileOpen() const`: asked once; false: Help is never called;
///       `bool Help()`: other work while the open pool has nothing to take, and after each
///         batch of jobs (until it returns false); false when there was none;
///       `void Claimed(std::span<const std::size_t> jobs)`: the jobs just taken, consecutive,
///         called under the pool's lock (quick, no call into the pool; must not throw);
///       `Result RunJob(std::size_t index, std::size_t position, Job& job)`: runs job `index`,
///         the `position`-th of the last Claimed (from 0); must not throw.
///   - On the emitter's thread (the one that calls Emit), without the pool's lock, in job order:
///       `void Begin(std::size_t index)`: job `index` is at the front and has been taken; once
///         per job, before its pieces, unless HandOut is told to begin it;
///       `void Progress(std::size_t index, int progress)`: the front job's progress while it runs;
///       `void HandOnPiece(const Piece& piece)`: a piece of the front job, while it runs;
///       `bool HandOut(Output& done, bool begin)`: a done job, with its pieces not yet handed on
///         (`begin`: Begin was not called for it; HandOut begins it itself). False ends the
///         hand-over after this job.
///
/// Threads: the constructor, Start, AddJobs, CloseJobs and Emit are called from one thread (the
/// owner's; Emit blocks it until the hand-over ends); the hints may be read from any thread. The
/// destructor ends the workers (those waiting wake, a job under way is finished) and joins them;
/// `jobs` must outlive the pool.
///
/// Memory: the ring and what the emitter needs are had at construction (which throws
/// std::bad_alloc without them); no allocation of the pool's own fails a job afterwards, but
/// Job::Publish may throw std::bad_alloc (and then changes nothing).
template <typename Jobs>
class OrderedPool {
 public:
  using Result = typename Jobs::Result;
  using Kept = typename Jobs::Kept;
  using Piece = typename Jobs::Piece;
  using Worker = typename Jobs::Worker;
  using Output = OrderedOutput<Result, Kept, Piece>;

  /// A worker takes at most this many jobs at a time, so that small jobs do not make the workers
  /// queue for the lock (RunJob's `position` is below it).
  static constexpr std::size_t kClaimBatch = 32;

  class Job;

  /// A pool for `workers` workers (see Start) over the `known` jobs 1..known; `open`: none known
  /// yet, they are added (AddJobs) until CloseJobs. Throws std::bad_alloc without the memory for
  /// the ring.
  OrderedPool(Jobs& jobs, const StopFlag& stop, unsigned workers, std::size_t known, bool open,
              const OrderedPoolLimits& limits)
      : jobs_(jobs),
        stop_(stop),
        workers_(workers),
        window_(limits.slots),
        batch_size_(std::min(window_ / 2, limits.emit_batch)),
        max_round_(limits.max_round),
        budget_(limits.budget),
        release_step_(limits.release_step),
        near_jobs_(limits.near_jobs),
        wake_backlog_(limits.wake_backlog),
        open_poll_(limits.open_poll),
        slots_(std::make_unique_for_overwrite<SlotStorage[]>(window_)),
        tick_(limits.tick),
        n_(open ? 0 : known),
        open_(open) {
    // What the emitter and the workers need whatever happens is had before any work begins.
    batch_.reserve(std::min(window_, max_round_));
    threads_.reserve(workers);
  }

  /// Ends the workers and joins them; then the slots and what they still hold go.
  ~OrderedPool() {
    {
      const std::lock_guard lock(mutex_);
      abort_ = true;
    }
    room_.notify_all();
    drained_.notify_all();
    threads_.clear();  // joins
    for (std::size_t i = 1; i <= made_; ++i) SlotOf(i).~Slot();
  }

  OrderedPool(const OrderedPool&) = delete;
  OrderedPool& operator=(const OrderedPool&) = delete;

  /// Starts up to `workers` workers; false when not even one could be started (no job is run).
  bool Start(unsigned workers) {
    for (unsigned j = 0; j < workers; ++j) {
      try {
        threads_.emplace_back([this] { Work(); });
      } catch (const std::system_error&) {
        break;
      } catch (const std::bad_alloc&) {
        break;
      }
    }
    return !threads_.empty();
  }

  /// The ring's size: while the pool is open and the emitter has not begun, jobs past this many
  /// cannot be taken.
  std::size_t Window() const { return window_; }

  /// A worker waits for a job (read without the lock: a hint).
  bool WorkersWait() const { return waiting_hint_.load(std::memory_order_relaxed); }

  /// Jobs taken so far (read without the lock: a hint).
  std::size_t TakenHint() const { return taken_hint_.load(std::memory_order_relaxed); }

  /// Open pool: the next `count` jobs may be taken. Takes no lock the workers hold, so the caller
  /// never queues behind them; whatever the jobs need must be ready for them before the call.
  void AddJobs(std::size_t count) {
    added_.fetch_add(count, std::memory_order_release);
    if (count >= wake_backlog_ && WorkersWait()) room_.notify_one();
  }

  /// Open pool: there are `total` jobs in all, and no more come.
  void CloseJobs(std::size_t total) {
    {
      const std::lock_guard lock(mutex_);
      n_ = total;
      open_ = false;
    }
    room_.notify_all();
  }

  /// The emitter: hands the jobs out in order (see Jobs::HandOut) until every job is handed out,
  /// HandOut returns false, or a stop ends the hand-over. Returns true when a stop ended it: the
  /// jobs handed out are then those before the first one at which the emitter found the flag set
  /// or that was never taken. A stop already requested at the call hands out nothing.
  /// Blocks the calling thread; one call per pool (and, for an open pool, after CloseJobs).
  bool Emit() {
    if (StopRequested(stop_)) return true;
    std::vector<Output>& batch = batch_;
    std::size_t begun = 0;  // last job whose Begin has been called
    std::unique_lock lock(mutex_);
    while (front_ <= n_) {
      const std::size_t i = front_;
      wake_at_ = std::min(i - 1 + batch_size_, n_);
      bool timed_out = false;
      for (;;) {
        if (completed_ >= wake_at_ || (completed_ >= i && (timed_out || Stalled()))) break;
        if (next_claim_ <= i && closed_) {
          lock.unlock();
          return true;
        }
        if (next_claim_ > i && begun < i) {
          begun = i;
          lock.unlock();
          jobs_.Begin(i);
          lock.lock();
          continue;
        }
        if (begun == i && !SlotOf(i).pieces.empty()) {
          DrainPieces(lock, SlotOf(i));
          continue;
        }
        emitter_waiting_ = true;
        timed_out = done_.wait_for(lock, tick_) == std::cv_status::timeout;
        emitter_waiting_ = false;
        if (begun == i && completed_ < i) {
          const int progress = SlotOf(i).progress.load(std::memory_order_relaxed);
          lock.unlock();
          jobs_.Progress(i, progress);
          lock.lock();
        }
      }
      batch.clear();
      const std::size_t last = std::min(completed_, i + max_round_ - 1);
      for (std::size_t j = i; j <= last; ++j) {
        Slot& slot = SlotOf(j);
        const std::size_t bytes = slot.Bytes();
        batch.push_back({j, std::move(slot.kept), std::move(slot.pieces), slot.result,
                         slot.progress.load(std::memory_order_relaxed), bytes});
        slot.pieces = {};
        slot.held = 0;
      }
      front_ = last + 1;
      const bool wake_workers = idle_workers_ > 0;
      // A worker may be held back until its job is at the front.
      const bool wake_held_back = held_back_ > 0;
      lock.unlock();
      if (wake_workers) room_.notify_one();
      if (wake_held_back) drained_.notify_all();

      // The batch's bytes count against the budget until they are handed on, and are let go
      // a stretch at a time, so the workers fill the room again while the batch goes out.
      std::size_t handed_bytes = 0;
      for (Output& done : batch) {
        if (handed_bytes >= release_step_) {
          Release(handed_bytes);
          handed_bytes = 0;
        }
        // A stop seen between two jobs ends the hand-over there, even when later jobs are
        // already done.
        if (StopRequested(stop_)) return true;
        const bool begin = begun < done.index;
        if (begin) begun = done.index;
        const bool go_on = jobs_.HandOut(done, begin);
        handed_bytes += done.bytes;
        if (!go_on) return false;
      }
      if (handed_bytes > 0) Release(handed_bytes);
      lock.lock();
    }
    return false;
  }

 private:
  struct Slot;

 public:
  /// A job under way, as its worker sees it (RunJob). On that worker's thread only, during
  /// RunJob.
  class Job {
   public:
    /// Hands on `piece` (counted as `bytes` against the budget): it goes out before the rest of
    /// the job's output. Unless the job is at the front, the call then waits while the budget is
    /// exceeded as OrderedPoolLimits::budget says (not after a stop, nor when the pool ends).
    /// Throws std::bad_alloc when memory runs out, and then nothing has changed.
    void Publish(Piece piece, std::size_t bytes) {
      // The jobs taken before this one are marked done first: the emitter may be waiting for
      // them while this one waits for the front.
      pool_.Publish(index_, std::move(piece), bytes,
                    claimed_.subspan(marked_, position_ - marked_));
      marked_ = position_;
    }
    /// The job's progress so far, for Jobs::Progress and the output (read without the lock).
    void SetProgress(int progress) { slot_.progress.store(progress, std::memory_order_relaxed); }
    /// What the job keeps for the emitter, once it has no more to add to it.
    void Keep(std::unique_ptr<Kept> kept) { slot_.kept = std::move(kept); }
    /// No job after this one is needed: none is taken any more, those taken after it and not
    /// begun end as Jobs::Skipped(). The emitter still waits for them: HandOut must end the
    /// hand-over at this job.
    void EndAfter() {
      ended_here_ = true;
      {
        const std::lock_guard lock(pool_.mutex_);
        pool_.ended_ = true;
      }
      pool_.room_.notify_all();
    }

   private:
    friend class OrderedPool;
    Job(OrderedPool& pool, Slot& slot, std::size_t index, std::span<const std::size_t> claimed,
        std::size_t position, std::size_t& marked, bool& ended_here)
        : pool_(pool),
          slot_(slot),
          index_(index),
          claimed_(claimed),
          position_(position),
          marked_(marked),
          ended_here_(ended_here) {}

    OrderedPool& pool_;
    Slot& slot_;
    const std::size_t index_;
    const std::span<const std::size_t> claimed_;
    const std::size_t position_;
    std::size_t& marked_;  // jobs of `claimed_` already marked done
    bool& ended_here_;
  };

 private:
  // Small, since the ring holds many: what a job kept is held apart, and only when it kept
  // something.
  struct Slot {
    bool done = false;  // guarded by mutex_
    // Set by the slot's worker when the job is done, then taken by the emitter.
    std::unique_ptr<Kept> kept;
    std::vector<Piece> pieces;  // guarded by mutex_
    std::size_t held = 0;       // bytes of `pieces`; guarded by mutex_
    Result result;
    std::atomic<int> progress{0};

    /// The bytes counted against the budget: the pieces, and what the job kept once it is done
    /// (until then it is its worker's). Under mutex_.
    std::size_t Bytes() const { return held + (done && kept != nullptr ? Jobs::Bytes(*kept) : 0); }
  };

  // Emitter: `bytes` held back were handed on; a worker waiting for room may go on (and wakes
  // the next).
  void Release(std::size_t bytes) {
    bool wake_idle = false;
    bool wake_held = false;
    {
      const std::lock_guard lock(mutex_);
      buffered_bytes_ -= bytes;
      wake_idle = idle_workers_ > 0 && MayClaim();
      wake_held = held_back_ > 0;
    }
    if (wake_idle) room_.notify_one();
    if (wake_held) drained_.notify_all();
  }

  // Emitter: hands on the pieces of the front job `slot` so far (the lock is let go meanwhile)
  // and lets its worker go on.
  void DrainPieces(std::unique_lock<std::mutex>& lock, Slot& slot) {
    std::vector<Piece> pieces = std::move(slot.pieces);
    slot.pieces = {};
    buffered_bytes_ -= slot.held;
    slot.held = 0;
    const bool wake = held_back_ > 0;
    lock.unlock();
    if (wake) drained_.notify_all();
    for (const Piece& piece : pieces) jobs_.HandOnPiece(piece);
    lock.lock();
  }

  // Worker: the jobs `searched` (taken with `index`, before it) are marked done, and `piece` of
  // job `index` is kept for the emitter. While the pool holds the budget or more, the worker
  // then waits unless the jobs from the front to its own hold less than that: the room goes to
  // the jobs that go out next. Past twice that, every worker but the front's waits, so the bytes
  // held stay below twice the budget and a piece per worker. (A rule by what each job holds let
  // a large job just after the front wait with its first piece while jobs further on filled the
  // room, and let every worker hold a piece past the budget.) The front job never waits: the
  // emitter hands its pieces on as they come.
  // When memory runs out, nothing has changed: the failure goes up to the job.
  void Publish(std::size_t index, Piece&& piece, std::size_t bytes,
               std::span<const std::size_t> searched) {
    Slot& slot = SlotOf(index);
    std::unique_lock lock(mutex_);
    slot.pieces.push_back(std::move(piece));
    MarkDone(searched);
    slot.held += bytes;
    buffered_bytes_ += bytes;
    if (index == front_ && emitter_waiting_) done_.notify_one();
    while (!abort_ && !StopRequested(stop_) && index != front_ && buffered_bytes_ >= budget_ &&
           (buffered_bytes_ >= 2 * budget_ || HeldThrough(index) >= budget_)) {
      ++held_back_;
      drained_.wait_for(lock, tick_);
      --held_back_;
    }
  }

  // The bytes held for the jobs from the front to `index`, counted as far as the budget; a job
  // further than near_jobs_ from the front counts as holding that much before it.
  std::size_t HeldThrough(std::size_t index) {
    if (index - front_ >= near_jobs_) return budget_;
    std::size_t held = 0;
    for (std::size_t i = front_; i <= index && held < budget_; ++i) held += SlotOf(i).Bytes();
    return held;
  }

  Slot& SlotOf(std::size_t index) {
    return *std::launder(reinterpret_cast<Slot*>(slots_[(index - 1) % window_].bytes));
  }

  // A worker may take job next_claim_ now. The front job may always be taken, so the pool goes
  // on even when one job alone holds more than the budget.
  bool MayClaim() const {
    if (next_claim_ >= front_ + window_) return false;
    return next_claim_ == front_ || buffered_bytes_ < budget_;
  }

  // Every job known is taken, but more may be added.
  bool AwaitingJobs() const { return next_claim_ > n_ && open_; }

  // No more jobs will be taken until the emitter hands some out (or ever, after a stop): the
  // emitter must not wait for a full batch.
  bool Stalled() const { return closed_ || ended_ || next_claim_ > n_ || !MayClaim(); }

  // Each job taken is marked done, whatever happens to it, or the emitter would wait for it
  // forever.
  void Work() {
    std::array<std::size_t, kClaimBatch> taken{};
    Worker worker(jobs_);
    const bool helps = worker.HelpsWhileOpen();
    std::size_t count = 0;
    std::unique_lock lock(mutex_);
    for (;;) {
      // Whether the worker had no other work to do since the state was last looked at.
      bool nothing_to_help = false;
      for (;;) {
        if (open_) n_ = added_.load(std::memory_order_acquire);
        if (abort_ || closed_ || ended_ ||
            !((next_claim_ <= n_ && !MayClaim()) || AwaitingJobs())) {
          break;
        }
        if (helps && open_ && !nothing_to_help) {
          // Rather than wait for jobs, do other work. The lock is let go meanwhile, so the state
          // is looked at again before a wait: a wake given meanwhile would be lost.
          lock.unlock();
          nothing_to_help = !worker.Help();
          lock.lock();
          continue;
        }
        nothing_to_help = false;
        ++idle_workers_;
        waiting_hint_.store(true, std::memory_order_relaxed);
        if (AwaitingJobs()) {
          room_.wait_for(lock, open_poll_);
        } else {
          room_.wait(lock);
        }
        --idle_workers_;
        waiting_hint_.store(idle_workers_ > 0, std::memory_order_relaxed);
      }
      if (abort_ || closed_ || ended_ || next_claim_ > n_) return;
      if (StopRequested(stop_)) {
        closed_ = true;
        lock.unlock();
        done_.notify_all();
        room_.notify_all();
        return;
      }
      const std::size_t want =
          OrderedPoolClaimCount(n_ - next_claim_ + 1, workers_, open_, kClaimBatch);
      count = 0;
      while (count < want && next_claim_ <= n_ && (count == 0 || MayClaim())) {
        const std::size_t index = next_claim_++;
        if (index > made_ && index <= window_) {
          ::new (static_cast<void*>(slots_[index - 1].bytes)) Slot();
          made_ = index;
        }
        Slot& slot = SlotOf(index);
        slot.done = false;
        slot.kept.reset();
        slot.pieces.clear();
        slot.held = 0;
        slot.result = {};
        slot.progress.store(0, std::memory_order_relaxed);
        taken[count++] = index;
      }
      const std::span<const std::size_t> claimed(taken.data(), count);
      worker.Claimed(claimed);
      taken_hint_.store(next_claim_ - 1, std::memory_order_relaxed);
      // A wake costs the waker dearly: the emitter wakes one worker, which wakes the next while
      // there is more to take.
      const bool wake_next = idle_workers_ > 0 && next_claim_ <= n_ && MayClaim() &&
                             (!open_ || next_claim_ + kClaimBatch <= n_);
      lock.unlock();
      if (wake_next) room_.notify_one();

      std::size_t marked = 0;   // claimed jobs already marked done
      bool ended_here = false;  // a job of this batch needs no job after it
      for (std::size_t k = 0; k < claimed.size(); ++k) {
        const std::size_t index = claimed[k];
        Slot& slot = SlotOf(index);
        if (StopRequested(stop_) || ended_here) {
          // Taken, but not begun: it ends as a job that saw the stop at once. After EndAfter the
          // emitter never reaches it.
          slot.result = Jobs::Skipped();
        } else {
          Job job(*this, slot, index, claimed, k, marked, ended_here);
          slot.result = worker.RunJob(index, k, job);
        }
      }
      // The worker's other work goes first: the next jobs may wait for it.
      if (helps) {
        while (worker.Help()) {
        }
      }
      lock.lock();
      MarkDone(claimed.subspan(marked));
      if (emitter_waiting_ && completed_ >= front_ && (completed_ >= wake_at_ || Stalled())) {
        lock.unlock();
        done_.notify_one();
        lock.lock();
      }
    }
  }

  // Marks the jobs `indices` done (the lock held).
  void MarkDone(std::span<const std::size_t> indices) {
    for (const std::size_t index : indices) {
      Slot& slot = SlotOf(index);
      slot.done = true;
      if (slot.kept != nullptr) buffered_bytes_ += Jobs::Bytes(*slot.kept);
    }
    // Jobs complete out of order; completed_ is the end of the run of done ones.
    while (completed_ + 1 < next_claim_ && SlotOf(completed_ + 1).done) ++completed_;
  }

  Jobs& jobs_;
  const StopFlag& stop_;
  const std::size_t workers_;
  const std::size_t window_;
  const std::size_t batch_size_;
  const std::size_t max_round_;
  const std::size_t budget_;
  const std::size_t release_step_;
  const std::size_t near_jobs_;
  const std::size_t wake_backlog_;
  const std::chrono::milliseconds open_poll_;
  // The ring's memory; each slot is made when its first job is taken, so a pool over a few jobs
  // touches only as much of it as it uses.
  struct SlotStorage {
    alignas(Slot) unsigned char bytes[sizeof(Slot)];
  };
  std::unique_ptr<SlotStorage[]> slots_;
  std::size_t made_ = 0;  // slots made (the first made_ of the ring); guarded by mutex_
  const std::chrono::milliseconds tick_;

  std::mutex mutex_;
  std::condition_variable room_;     // workers: a job may be taken, or the pool ends
  std::condition_variable done_;     // emitter: a batch is done at the front, or a stop was seen
  std::condition_variable drained_;  // workers: pieces were handed on, or the front moved
  std::size_t n_;                    // jobs that may be taken; guarded by mutex_
  bool open_;                        // more jobs may be added; guarded by mutex_
  // While the pool is open, n_ follows the jobs added, without the lock.
  std::atomic<std::size_t> added_{0};
  std::size_t next_claim_ = 1;  // next job to take; guarded by mutex_
  std::size_t front_ = 1;       // next job to hand out; guarded by mutex_
  std::size_t completed_ = 0;   // jobs 1..completed_ are all done; guarded by mutex_
  std::size_t wake_at_ = 0;     // the emitter waits for completed_ to reach it; guarded by mutex_
  std::size_t buffered_bytes_ = 0;  // held in slots not handed out; guarded by mutex_
  std::size_t idle_workers_ = 0;    // workers waiting in room_; guarded by mutex_
  std::size_t held_back_ = 0;       // workers waiting in drained_; guarded by mutex_
  bool emitter_waiting_ = false;    // guarded by mutex_
  bool closed_ = false;             // a stop was seen: no more jobs taken; guarded by mutex_
  bool ended_ = false;              // a job needs none after it (EndAfter); guarded by mutex_
  bool abort_ = false;              // the pool is being destroyed; guarded by mutex_
  std::atomic<bool> waiting_hint_{false};   // idle_workers_ > 0, for the owner
  std::atomic<std::size_t> taken_hint_{0};  // next_claim_ - 1, for the owner
  std::vector<Output> batch_;               // the emitter's jobs on their way out
  std::vector<std::jthread> threads_;       // last member: joined before the rest is destroyed
};

}  // namespace sagasu::engine
