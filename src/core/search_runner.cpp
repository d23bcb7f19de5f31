#include "core/search_runner.h"

#include <QMetaObject>
#include <cstdint>
#include <limits>
#include <stdexcept>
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

namespace {

// The kind byte of a record: the entry's kind in the low bits, and whether a path follows.
constexpr unsigned char kKindMask = 0x03;
constexpr unsigned char kPathFlag = 0x04;
// Records are found by 32-bit offsets.
constexpr std::size_t kMaxRecordBegin = std::numeric_limits<std::uint32_t>::max();

static_assert(static_cast<int>(engine::EntryKind::kHeader) <= kKindMask &&
              static_cast<int>(engine::EntryKind::kHit) <= kKindMask &&
              static_cast<int>(engine::EntryKind::kLocked) <= kKindMask &&
              static_cast<int>(engine::EntryKind::kTitle) <= kKindMask);

void AppendSize(std::size_t size, std::string& out) {
  while (size >= 0x80) {
    out.push_back(static_cast<char>((size & 0x7F) | 0x80));
    size >>= 7;
  }
  out.push_back(static_cast<char>(size));
}

std::size_t ReadSize(const unsigned char*& at) {
  std::size_t size = 0;
  int shift = 0;
  while ((*at & 0x80) != 0) {
    size |= static_cast<std::size_t>(*at++ & 0x7F) << shift;
    shift += 7;
  }
  return size | static_cast<std::size_t>(*at++) << shift;
}

// Writes each entry as a record, a header with its path (see ResultBatch::RecordFormatter).
class RecordWriter final : public engine::EntryFormatter {
 public:
  void Append(const engine::EntryView& entry, std::string& out) const override {
    ResultBatch::AppendRecord(entry, entry.kind == engine::EntryKind::kHeader, out);
  }
};

}  // namespace

void ResultBatch::AppendRecord(const engine::EntryView& entry, bool with_path, std::string& out) {
  out.push_back(
      static_cast<char>(static_cast<unsigned char>(entry.kind) | (with_path ? kPathFlag : 0)));
  if (entry.kind == engine::EntryKind::kHit) {
    const auto line = static_cast<std::uint16_t>(entry.line);
    out.push_back(static_cast<char>(line & 0xFF));
    out.push_back(static_cast<char>(line >> 8));
  }
  if (with_path) {
    AppendSize(entry.path.size(), out);
    out.append(entry.path);
  }
  AppendSize(entry.text.size(), out);
  out.append(entry.text);
}

EntryRecord ResultBatch::ReadRecord(const char* record) {
  const auto* at = reinterpret_cast<const unsigned char*>(record);
  EntryRecord read;
  read.kind = static_cast<engine::EntryKind>(*at & kKindMask);
  read.has_path = (*at & kPathFlag) != 0;
  ++at;
  if (read.kind == engine::EntryKind::kHit) {
    read.line = at[0] | at[1] << 8;
    at += 2;
  }
  if (read.has_path) {
    const std::size_t size = ReadSize(at);
    read.path = std::string_view(reinterpret_cast<const char*>(at), size);
    at += size;
  }
  const std::size_t size = ReadSize(at);
  read.text = std::string_view(reinterpret_cast<const char*>(at), size);
  at += size;
  read.size = static_cast<std::size_t>(at - reinterpret_cast<const unsigned char*>(record));
  return read;
}

bool ResultBatch::HasPath(const char* record) {
  return (static_cast<unsigned char>(*record) & kPathFlag) != 0;
}

engine::EntryKind ResultBatch::KindOf(const char* record) {
  return static_cast<engine::EntryKind>(static_cast<unsigned char>(*record) & kKindMask);
}

const engine::EntryFormatter& ResultBatch::RecordFormatter() {
  static const RecordWriter writer;
  return writer;
}

void ResultBatch::Add(const engine::ResultLine& line) { Add(engine::EntryView(line)); }

void ResultBatch::Add(const engine::EntryView& entry) {
  const bool with_path = entry.kind == engine::EntryKind::kHeader || empty() ||
                         std::string_view(bytes_).substr(path_begin_, path_size_) != entry.path;
  const State before = Save();
  try {
    const std::size_t begin = bytes_.size();
    AppendRecord(entry, with_path, bytes_);
    Noted(begin, ReadRecord(bytes_.data() + begin));
  } catch (...) {
    Restore(before);
    throw;
  }
}

const char* ResultBatch::TakeRecords(const char* from, const char* end, std::size_t max_entries,
                                     std::size_t max_bytes, std::string& path) {
  // Memory that runs out leaves the batch as it was.
  const State before = Save();
  try {
    if (from < end && empty() && max_entries > 0 && max_bytes > 0 && !HasPath(from)) {
      // The batch's first record takes the path of the records before it along.
      const EntryRecord first = ReadRecord(from);
      AppendRecord(engine::EntryView(first.kind, path, first.line, first.text), true, bytes_);
      Noted(0, ReadRecord(bytes_.data()));
      from += first.size;
    }
    // The records are looked at one by one, but copied in one piece.
    const char* at = from;
    const std::size_t base = bytes_.size();
    const char* last_path = nullptr;
    while (at < end && size() < max_entries &&
           base + static_cast<std::size_t>(at - from) < max_bytes) {
      const EntryRecord record = ReadRecord(at);
      const std::size_t begin = base + static_cast<std::size_t>(at - from);
      if (begin > kMaxRecordBegin) throw std::length_error("result batch too large");
      begins_.push_back(static_cast<std::uint32_t>(begin));
      text_bytes_ += record.text.size();
      if (record.has_path) {
        last_path = at;
        path_begin_ = begin + static_cast<std::size_t>(record.path.data() - at);
        path_size_ = record.path.size();
      }
      at += record.size;
    }
    bytes_.append(from, static_cast<std::size_t>(at - from));
    if (last_path != nullptr) path.assign(ReadRecord(last_path).path);
    return at;
  } catch (...) {
    Restore(before);
    throw;
  }
}

ResultBatch::State ResultBatch::Save() const {
  return {bytes_.size(), begins_.size(), text_bytes_, path_begin_, path_size_};
}

void ResultBatch::Restore(const State& state) {
  bytes_.resize(state.bytes);
  begins_.resize(state.entries);
  text_bytes_ = state.text_bytes;
  path_begin_ = state.path_begin;
  path_size_ = state.path_size;
}

void ResultBatch::Noted(std::size_t begin, const EntryRecord& record) {
  if (begin > kMaxRecordBegin) throw std::length_error("result batch too large");
  begins_.push_back(static_cast<std::uint32_t>(begin));
  text_bytes_ += record.text.size();
  if (record.has_path) {
    path_begin_ = static_cast<std::size_t>(record.path.data() - bytes_.data());
    path_size_ = record.path.size();
  }
}

std::string_view ResultBatch::path(std::size_t i) const {
  // The first record carries a path, so the search back ends.
  std::size_t k = i;
  while (k > 0 && !HasPath(bytes_.data() + begins_[k])) --k;
  return Record(k).path;
}

engine::ResultLine ResultBatch::at(std::size_t i) const {
  const EntryRecord record = Record(i);
  return {record.kind, std::string(path(i)), record.line, std::string(record.text)};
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
    if (BatchFull() || (entries_.size() % 32 == 1 && FlushDue())) Flush();
  }

  // The entries as the searching threads wrote them (RecordFormatter): copied into batches of
  // kBatchSize entries at most.
  void OnOutput(std::string_view bytes, std::size_t /*entries*/) override {
    const char* at = bytes.data();
    const char* const end = at + bytes.size();
    while (at < end) {
      at = entries_.TakeRecords(at, end, kBatchSize, kBatchTextBytes, path_);
      if (BatchFull()) Flush();
    }
    if (!entries_.empty() && FlushDue()) Flush();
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
  bool BatchFull() const {
    return entries_.size() >= kBatchSize || entries_.record_bytes() >= kBatchTextBytes;
  }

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
  std::string path_;  // of the last record with a path that OnOutput took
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
  request.formatter = &ResultBatch::RecordFormatter();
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
