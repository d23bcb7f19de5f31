#pragma once

#include <QObject>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/error_number.h"
#include "engine/result_line.h"
#include "engine/search_run.h"
#include "engine/types.h"

namespace sagasu::core {

/// Result entries in a compact form for handing them between threads: the bytes of all texts in
/// one buffer and each document's path once for the run of entries that share it, so adding an
/// entry costs no allocation of its own.
class ResultBatch {
 public:
  void Add(const engine::ResultLine& line);

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  /// Bytes of text held, for bounding a batch.
  std::size_t text_bytes() const { return texts_.size(); }

  engine::EntryKind kind(std::size_t i) const { return entries_[i].kind; }
  int line(std::size_t i) const { return entries_[i].line; }
  const std::string& path(std::size_t i) const { return paths_[entries_[i].path]; }
  std::string_view text(std::size_t i) const {
    return std::string_view(texts_).substr(entries_[i].text_begin, entries_[i].text_size);
  }
  /// Entry `i` as a result line of its own.
  engine::ResultLine at(std::size_t i) const;

 private:
  struct Entry {
    engine::EntryKind kind;
    int line;
    std::size_t path;  // index into paths_
    std::size_t text_begin;
    std::size_t text_size;
  };
  std::vector<Entry> entries_;
  std::vector<std::string> paths_;
  std::string texts_;
};

/// Runs one engine::RunSearch on a worker thread and hands what it reports to the thread that
/// owns this object (the GUI thread), in the order the engine reported it.
///
/// Every signal is emitted on the owner's thread, so receivers need no locking and may touch
/// widgets. Result entries and found documents are delivered in batches (at least every
/// kBatchInterval while entries arrive, at most kBatchSize per batch, and always before any
/// other signal), progress as the engine throttled it. At most kMaxBatchesInFlight batches wait
/// for delivery at any time: a worker that finds faster than the owner's thread takes the
/// batches in waits, so memory stays bounded and a stop is never stuck behind a long queue.
///
/// A document error pauses the worker: after documentFailed() it waits until
/// ContinueAfterError() is called (normally once the message has been confirmed), or until the
/// runner is destroyed. The destructor sets the stop flag, releases a paused worker and joins,
/// so a runner may be destroyed at any moment, mid-run included.
class SearchRunner : public QObject {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kBatchInterval{40};
  static constexpr std::size_t kBatchSize = 500;
  /// A batch is also sent once its texts hold this many bytes.
  static constexpr std::size_t kBatchTextBytes = std::size_t{1} << 20;
  static constexpr std::size_t kMaxBatchesInFlight = 8;

  /// `stop` is the run's stop flag (the shared gStopSearch in the program); it must outlive the
  /// runner. It is read by the worker at every yield point and set by the destructor.
  explicit SearchRunner(engine::StopFlag& stop, QObject* parent = nullptr);
  ~SearchRunner() override;

  SearchRunner(const SearchRunner&) = delete;
  SearchRunner& operator=(const SearchRunner&) = delete;

  /// Starts the run. Only once per runner. Owner's thread.
  void Start(engine::SearchRequest request);

  /// True from Start() until finished() has been emitted.
  bool running() const { return running_; }

  /// Releases the worker paused after documentFailed(). Owner's thread; harmless when no worker
  /// waits.
  void ContinueAfterError();

  /// Batches posted by the worker and not yet delivered. Any thread; for tests.
  std::size_t queued_batches() const;

 signals:
  /// A phase begins (once per phase).
  void phaseStarted(sagasu::engine::Phase phase);
  /// A progress snapshot (throttled by the engine; the last one of each phase always comes).
  void progressChanged(const sagasu::engine::Progress& progress);
  /// Paths of documents the walk found, in walk order, appended to what came before.
  void documentsFound(const std::vector<std::string>& paths);
  /// Result entries in one-thread order, appended to what came before.
  void resultsReady(const sagasu::core::ResultBatch& entries);
  /// A document failed before its text; the worker waits for ContinueAfterError().
  void documentFailed(const sagasu::engine::DocumentRef& doc, sagasu::engine::ErrorNumber error);
  /// A directory (or the start) could not be read; it was skipped. The worker does not wait.
  void directoryFailed(const std::string& path, sagasu::engine::ErrorNumber error);
  /// The run has ended (normally or by the stop flag); nothing is emitted after it.
  void finished(const sagasu::engine::RunSummary& summary);

 private:
  class Relay;
  friend class Relay;

  // Worker side: numbers a document error, then blocks until that error has been released by
  // ContinueAfterError() or the runner closes.
  std::uint64_t TakeErrorTicket();
  void WaitForContinue(std::uint64_t ticket);
  // Worker side: blocks while kMaxBatchesInFlight batches wait (until the runner closes), then
  // counts one more. Owner side: a batch was delivered.
  void WaitForRoom();
  void BatchDelivered();

  engine::StopFlag& stop_;
  bool running_ = false;  // owner's thread only

  mutable std::mutex mutex_;
  std::condition_variable resume_;
  std::condition_variable room_;
  std::size_t in_flight_ = 0;   // batches posted, not yet delivered; guarded by mutex_
  std::uint64_t issued_ = 0;    // document errors reported; guarded by mutex_
  std::uint64_t released_ = 0;  // of those, released; guarded by mutex_
  bool closing_ = false;        // guarded by mutex_

  std::jthread worker_;  // last: joined before the members above go away
};

}  // namespace sagasu::core
