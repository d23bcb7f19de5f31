#include "core/search_runner.h"

#include <QMetaObject>
#include <system_error>
#include <type_traits>
#include <utility>

#include "engine/thread_sanitizer.h"

#if defined(SAGASU_THREAD_SANITIZER)
#include <sanitizer/tsan_interface.h>
#endif

namespace sagasu::core {
namespace {

// A queued invocation travels to the receiving thread through locks and atomics inside the Qt
// library. ThreadSanitizer cannot see them unless Qt itself was built with it, and would report
// the invocation's own captures as races. This wrapper states what Qt's queue guarantees: the
// invocation is made before it is called, and called before it is destroyed, on whichever
// thread drops it last. Without ThreadSanitizer it is the bare function.
template <typename Function>
class HandedOver {
 public:
  explicit HandedOver(Function function) : function_(std::move(function)) { Release(); }
  HandedOver(HandedOver&& other) noexcept : function_(TakeFrom(other)) { Release(); }
  HandedOver(const HandedOver&) = delete;
  HandedOver& operator=(const HandedOver&) = delete;
  HandedOver& operator=(HandedOver&&) = delete;
  ~HandedOver() { Acquire(); }

  void operator()() {
    Acquire();
    function_();
    Release();
  }

 private:
  static Function&& TakeFrom(HandedOver& other) {
    other.Acquire();
    return std::move(other.function_);
  }
#if defined(SAGASU_THREAD_SANITIZER)
  void Acquire() const { __tsan_acquire(const_cast<HandedOver*>(this)); }
  void Release() const { __tsan_release(const_cast<HandedOver*>(this)); }
#else
  void Acquire() const {}
  void Release() const {}
#endif

  Function function_;
};

}  // namespace

void ResultBatch::Add(const engine::ResultLine& line) {
  if (paths_.empty() || paths_.back() != line.path) paths_.push_back(line.path);
  entries_.push_back({line.kind, line.line, paths_.size() - 1, texts_.size(), line.text.size()});
  texts_.append(line.text);
}

engine::ResultLine ResultBatch::at(std::size_t i) const {
  return {kind(i), path(i), line(i), std::string(text(i))};
}

// The engine's observer on the worker thread. It never touches the receivers itself: every
// report is handed to the runner's own thread with a queued invocation. Queued invocations
// posted to one object are delivered in the order they were posted, so the receivers see the
// engine's order; batches are flushed before any other report to keep it so.
class SearchRunner::Relay final : public engine::SearchObserver {
 public:
  explicit Relay(SearchRunner& runner)
      : runner_(runner), last_flush_(std::chrono::steady_clock::now()) {}

  void OnResult(const engine::ResultLine& line) override {
    entries_.Add(line);
    // The clock is read every few entries only: a run with many hits calls this very often.
    if (entries_.size() >= kBatchSize || entries_.text_bytes() >= kBatchTextBytes ||
        (entries_.size() % 32 == 1 && FlushDue())) {
      Flush();
    }
  }

  void OnDocumentFound(const engine::FoundDocument& doc) override {
    documents_.emplace_back(doc.path);
    if (documents_.size() >= kBatchSize || FlushDue()) Flush();
  }

  void OnPhase(engine::Phase phase) override {
    Flush();
    Post([runner = &runner_, phase] { emit runner->phaseStarted(phase); });
  }

  void OnProgress(const engine::Progress& progress) override {
    Flush();
    Post([runner = &runner_, progress] { emit runner->progressChanged(progress); });
  }

  void OnDocumentError(const engine::DocumentRef& doc, engine::ErrorNumber error) override {
    Flush();
    const std::uint64_t ticket = runner_.TakeErrorTicket();
    Post([runner = &runner_, doc, error] { emit runner->documentFailed(doc, error); });
    runner_.WaitForContinue(ticket);
  }

  void OnDirectoryError(const std::string& path, engine::ErrorNumber error) override {
    Flush();
    Post([runner = &runner_, path, error] { emit runner->directoryFailed(path, error); });
  }

  void Finish(const engine::RunSummary& summary) {
    Flush();
    Post([runner = &runner_, summary] {
      runner->running_ = false;
      emit runner->finished(summary);
    });
  }

 private:
  bool FlushDue() const { return std::chrono::steady_clock::now() - last_flush_ >= kBatchInterval; }

  void Flush() {
    if (!documents_.empty()) {
      runner_.WaitForRoom();
      Post([runner = &runner_, paths = std::exchange(documents_, {})] {
        runner->BatchDelivered();
        emit runner->documentsFound(paths);
      });
    }
    if (!entries_.empty()) {
      runner_.WaitForRoom();
      Post([runner = &runner_, entries = std::exchange(entries_, {})] {
        runner->BatchDelivered();
        emit runner->resultsReady(entries);
      });
    }
    last_flush_ = std::chrono::steady_clock::now();
  }

  template <typename Function>
  void Post(Function&& function) {
    // Explicitly queued: this runs on the worker thread, and the receivers are widgets of the
    // GUI thread. If the runner is destroyed first, Qt drops what is still queued for it.
    QMetaObject::invokeMethod(&runner_,
                              HandedOver<std::decay_t<Function>>(std::forward<Function>(function)),
                              Qt::QueuedConnection);
  }

  SearchRunner& runner_;
  ResultBatch entries_;
  std::vector<std::string> documents_;
  std::chrono::steady_clock::time_point last_flush_;
};

SearchRunner::SearchRunner(engine::StopFlag& stop, QObject* parent)
    : QObject(parent), stop_(stop) {}

SearchRunner::~SearchRunner() {
  if (running_) stop_.store(true);
  {
    const std::lock_guard lock(mutex_);
    closing_ = true;
  }
  resume_.notify_all();
  room_.notify_all();
  if (worker_.joinable()) worker_.join();
}

void SearchRunner::Start(engine::SearchRequest request) {
  if (running_ || worker_.joinable()) return;
  running_ = true;
  try {
    worker_ = std::jthread([this, request = std::move(request)] {
      Relay relay(*this);
      engine::RunSummary summary;
      try {
        summary = engine::RunSearch(request, relay, stop_);
      } catch (...) {
        // Out of memory outside a document, or the like: the run ends with what it reported.
        summary.stopped = engine::StopRequested(stop_);
      }
      relay.Finish(summary);
    });
  } catch (const std::system_error&) {
    // No thread: the run ends at once, still through finished() so the caller's wait ends.
    QMetaObject::invokeMethod(
        this,
        [this] {
          running_ = false;
          emit finished(engine::RunSummary{});
        },
        Qt::QueuedConnection);
  }
}

void SearchRunner::ContinueAfterError() {
  {
    const std::lock_guard lock(mutex_);
    if (released_ >= issued_) return;
    ++released_;
  }
  resume_.notify_all();
}

std::size_t SearchRunner::queued_batches() const {
  const std::lock_guard lock(mutex_);
  return in_flight_;
}

void SearchRunner::WaitForRoom() {
  std::unique_lock lock(mutex_);
  room_.wait(lock, [this] { return in_flight_ < kMaxBatchesInFlight || closing_; });
  ++in_flight_;
}

void SearchRunner::BatchDelivered() {
  {
    const std::lock_guard lock(mutex_);
    --in_flight_;
  }
  room_.notify_one();
}

std::uint64_t SearchRunner::TakeErrorTicket() {
  const std::lock_guard lock(mutex_);
  return ++issued_;
}

void SearchRunner::WaitForContinue(std::uint64_t ticket) {
  std::unique_lock lock(mutex_);
  resume_.wait(lock, [this, ticket] { return released_ >= ticket || closing_; });
}

}  // namespace sagasu::core
