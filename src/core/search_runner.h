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

/// One result entry as a record of ResultBatch holds it; the views point into the record's bytes.
struct EntryRecord {
  engine::EntryKind kind = engine::EntryKind::kHeader;
  int line = 0;           // a hit line's number (1..32767); 0 for the other kinds
  bool has_path = false;  // the record carries its document's path
  std::string_view path;  // when has_path; else the path of the last record before that has one
  std::string_view text;  // the entry's text bytes (CP932), empty for a header and a lock line
  std::size_t size = 0;   // bytes of the whole record
};

/// Result entries in a compact form for handing them between threads and keeping them: each
/// entry is one record, back to back in one buffer, so adding an entry costs no allocation of
/// its own and a receiver may keep the records as they are. A record is a kind byte (the
/// engine::EntryKind, plus a flag when the record carries a path), for a hit line its number in
/// two bytes, then, when flagged, the path's size (LEB128) and bytes, then the text's size
/// (LEB128) and bytes. A record without a path belongs to the document of the last record before
/// it that has one; the first record of a batch always carries its path, so each batch stands on
/// its own.
class ResultBatch {
 public:
  /// Adds `line` at the end, with its path when it is a header, the batch's first record, or its
  /// path differs from the one before. When memory runs out, the batch stays as it was.
  void Add(const engine::ResultLine& line);
  void Add(const engine::EntryView& entry);

  /// Takes records as RecordFormatter() wrote them from [from, end), in order, until the batch
  /// holds `max_entries` entries or `max_bytes` bytes of records (at least one record is taken
  /// while there is room for an entry); returns where the records not taken begin. `path` is the
  /// path of the records before `from` (those of an earlier piece); it is updated to the last
  /// path taken. The first record of an empty batch gets `path` when it has none of its own.
  /// When memory runs out, the batch and `path` stay as they were and std::bad_alloc goes on.
  const char* TakeRecords(const char* from, const char* end, std::size_t max_entries,
                          std::size_t max_bytes, std::string& path);

  std::size_t size() const { return begins_.size(); }
  bool empty() const { return begins_.empty(); }
  /// Bytes of the entries' texts (CP932 text of hit lines and titles), summed.
  std::size_t text_bytes() const { return text_bytes_; }
  /// Bytes of the records, paths included; for bounding a batch.
  std::size_t record_bytes() const { return bytes_.size(); }

  engine::EntryKind kind(std::size_t i) const { return Record(i).kind; }
  int line(std::size_t i) const { return Record(i).line; }
  std::string_view path(std::size_t i) const;
  std::string_view text(std::size_t i) const { return Record(i).text; }
  /// Entry `i` as a result line of its own.
  engine::ResultLine at(std::size_t i) const;

  /// The records, back to back, and where record `i` begins in them.
  std::string_view records() const { return bytes_; }
  std::size_t record_begin(std::size_t i) const { return begins_[i]; }

  /// Appends `entry` as a record to `out`, with its path when `with_path`.
  static void AppendRecord(const engine::EntryView& entry, bool with_path, std::string& out);
  /// The record that begins at `record` (written by AppendRecord). Its path is set only when it
  /// carries one.
  static EntryRecord ReadRecord(const char* record);
  /// Whether the record that begins at `record` carries a path (without reading the rest).
  static bool HasPath(const char* record);
  /// The kind of the record that begins at `record`.
  static engine::EntryKind KindOf(const char* record);
  /// A formatter (engine::SearchRequest::formatter) that writes each entry as a record: a header
  /// with its path, the other entries without, since the engine writes every document's entries
  /// after its header. Stateless; lives as long as the program.
  static const engine::EntryFormatter& RecordFormatter();

 private:
  // How far the batch was filled, to take back a change that failed half way.
  struct State {
    std::size_t bytes;
    std::size_t entries;
    std::size_t text_bytes;
    std::size_t path_begin;
    std::size_t path_size;
  };

  EntryRecord Record(std::size_t i) const { return ReadRecord(bytes_.data() + begins_[i]); }
  void Noted(std::size_t begin, const EntryRecord& record);
  State Save() const;
  void Restore(const State& state);

  std::string bytes_;
  std::vector<std::uint32_t> begins_;
  std::size_t text_bytes_ = 0;
  // The path of the last record that has one: where it lies in bytes_.
  std::size_t path_begin_ = 0;
  std::size_t path_size_ = 0;
};

/// Runs one engine::RunSearch on a worker thread and hands what it reports to the thread that
/// owns this object (the GUI thread), in the order the engine reported it.
///
/// Every signal is emitted on the owner's thread, so receivers need no locking and may touch
/// widgets. Result entries and found documents are delivered in batches (at least every
/// kBatchInterval while entries arrive, at most kBatchSize entries and about kBatchTextBytes
/// bytes of records per batch, and always before any other signal), progress as the engine
/// throttled it. The engine writes the entries as records on the threads that search the
/// documents (ResultBatch::RecordFormatter), so the run's own thread only copies them into
/// batches. At most kMaxBatchesInFlight batches wait for delivery at any time: a worker that
/// finds faster than the owner's thread takes the batches in waits, so memory stays bounded and
/// a stop is never stuck behind a long queue.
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
  /// A batch is also sent once its records hold this many bytes.
  static constexpr std::size_t kBatchTextBytes = std::size_t{1} << 20;
  static constexpr std::size_t kMaxBatchesInFlight = 8;

  /// `stop` is the run's stop flag (the shared gStopSearch in the program); it must outlive the
  /// runner. It is read by the worker at every yield point and set by the destructor.
  explicit SearchRunner(engine::StopFlag& stop, QObject* parent = nullptr);
  ~SearchRunner() override;

  SearchRunner(const SearchRunner&) = delete;
  SearchRunner& operator=(const SearchRunner&) = delete;

  /// Starts the run. Only once per runner. Owner's thread. The request's formatter is replaced
  /// by ResultBatch::RecordFormatter(): the entries come through resultsReady().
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
