#include "engine/search_run.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <functional>
#include <memory>
#include <new>
#include <span>
#include <string_view>
#include <thread>
#include <utility>

#include "engine/archive.h"
#include "engine/directory_walk.h"
#include "engine/document_buffer.h"
#include "engine/document_list.h"
#include "engine/document_reader.h"
#include "engine/document_search.h"
#include "engine/entry_search.h"
#include "engine/file_descriptor.h"
#include "engine/file_pattern.h"
#include "engine/found_paths.h"
#include "engine/long_path.h"
#include "engine/ordered_pool.h"
#include "engine/split_at.h"
#include "engine/thread_sanitizer.h"

namespace sagasu::engine {

namespace {

// More worker threads than this bring nothing but contention on the disk.
constexpr unsigned kMaxJobs = 256;
// Documents in flight (taken by a worker and not yet handed to the observer). A large document
// at the front holds the emission up while the workers go on with the documents after it, and
// while the walk goes on nothing is handed out at all, so the ring holds many documents: enough
// that the workers keep busy through the walk of a large archive. Documents without hits cost
// a small slot only; the entries of those that have some are bounded by the budget
// (kBufferedBytesPerJob; see OrderedPoolLimits::budget).
constexpr std::size_t kMinSlots = 4096;
constexpr std::size_t kSlotsPerJob = 4096;
constexpr std::size_t kMaxSlots = 131072;
// The emitter hands out documents in batches of about this many, and takes at most
// kMaxEmitRound of them from the ring at a time.
constexpr std::size_t kEmitBatch = 128;
constexpr std::size_t kMaxEmitRound = 4096;
// Documents the walk hands to the workers at a time (sooner, at the start of a directory, when
// a worker waits for them), and how far ahead of the documents taken their paths may be queued.
constexpr std::size_t kFoundBatch = 256;
constexpr std::size_t kQueueAhead = 4096;
// A wake costs the waking thread far more than a hand-over, and the walk is what the workers
// wait for: it wakes a worker only when it hands on this many documents at once. Workers that
// have taken every document handed on look again this often, and a woken worker wakes the next
// while documents are left.
constexpr std::size_t kWakeBacklog = 256;
constexpr std::chrono::milliseconds kFoundPoll{1};
// Entries of completed documents held back for the observer, per worker (at least kMin and at
// most kMax in all). Past this, workers take no new documents until the emitter has caught up,
// and those with entries wait unless they are among the next to go out (see
// OrderedPoolLimits::budget), so a run over documents with huge numbers of hits stays small as
// well. While a large document at the front holds the emission up, the other workers go on only
// as far as the budget lets them: every worker needs room of its own. (With 4 MiB for all, a
// run with millions of hit lines kept 15 workers busy less than half of the time.)
constexpr std::size_t kBufferedBytesPerJob = std::size_t{2} << 20;
constexpr std::size_t kMinBufferedBytes = std::size_t{4} << 20;
constexpr std::size_t kMaxBufferedBytes = std::size_t{64} << 20;
// The emitter gives back room in the budget each time it has handed on this much.
constexpr std::size_t kReleaseStep = std::size_t{512} << 10;
// A worker that hands on a piece looks at the held bytes of at most this many documents from
// the front.
constexpr std::size_t kNearDocuments = 8192;
// The text sampled to choose the candidate bytes of the fast line scan.
constexpr std::size_t kSampleBytes = std::size_t{256} << 10;
constexpr std::size_t kSampleDocuments = 32;
// The emitter wakes at least this often while it waits, to report the front document's progress.
constexpr std::chrono::milliseconds kMinEmitterTick{5};

// The size of a document, also by a path longer than PATH_MAX (opened without reading it).
std::int64_t FileSize(const std::string& path) {
  const FileDescriptor file(OpenAtAnyLength(path, O_PATH | O_CLOEXEC));
  struct stat st {};
  if (file.get() < 0 || ::fstat(file.get(), &st) != 0) return -1;
  return static_cast<std::int64_t>(st.st_size);
}

// Gives the calling worker a descriptor table of its own (a copy of the process's); true when
// it has one. Each document is opened and closed, and in the one table all threads share, each
// of those waits for the table's lock: with 15 workers on small documents about a third of the
// run's processor time went to spinning for it. A worker with a table of its own uses no
// descriptor another thread opened after it began, and no other thread uses one it opens.
// When the system refuses (a sandbox may), the table stays shared.
bool TakeOwnDescriptorTable() {
#if defined(SAGASU_THREAD_SANITIZER)
  // ThreadSanitizer keeps one record per descriptor number for the whole process: it would
  // take two workers' descriptors of the same number for one and report races between them.
  return false;
#else
  return ::unshare(CLONE_FILES) == 0;
#endif
}

class Run {
 public:
  Run(const SearchRequest& request, SearchObserver& observer, const StopFlag& stop)
      : request_(request),
        observer_(observer),
        stop_(stop),
        matcher_(request.keyword, request.match_mode),
        throttle_(request.progress_interval, request.clock),
        walk_pattern_(request.search_archives
                          ? request.file_pattern + kPatternSeparator + std::string(ArchivePattern())
                          : request.file_pattern) {}

  RunSummary Execute() {
    BeginPhase(Phase::kDirectories);
    if (StopRequested(stop_)) {
      // Stopped before anything was looked at: the run ends here.
      summary_.stopped = true;
      return summary_;
    }
    WalkStarts();
    FinishPhase();

    BeginPhase(Phase::kDocuments);
    // A pool that began during the walk already searches with the candidates it chose.
    if (!request_.search_title && walk_pool_ == nullptr) ChooseCandidates();
    progress_.found = documents_.size();
    progress_.document_percent = request_.search_title ? -1 : 0;
    SearchDocuments();
    if (!summary_.stopped) progress_.overall_percent = 100;
    MarkChanged();
    FinishPhase();
    return summary_;
  }

 private:
  class DocumentJobs;
  struct Parallel;
  using DocumentPool = OrderedPool<DocumentJobs>;

  // Entries go to the observer as the reader writes them (one-thread run), or with a formatter
  // into the run's output buffer, handed on in pieces.
  class DirectSink final : public ResultSink {
   public:
    explicit DirectSink(Run& run) : run_(run) {}
    void Append(const EntryView& entry) override {
      if (run_.request_.formatter == nullptr) {
        run_.EmitEntry(entry.ToResultLine());
        ++entries_;
        if (entry.kind == EntryKind::kTitle) run_.AddTitleHits(1);
        return;
      }
      AppendFormatted(*run_.request_.formatter, entry, run_.output_);
      ++entries_;
      ++run_.output_entries_;
      if (entry.kind == EntryKind::kTitle) run_.AddTitleHits(1);
      if (run_.output_.size() >= run_.request_.output_piece) run_.FlushOutput();
    }
    // The run hears of the hits when the document ends (SearchHere), as it does from the
    // workers of a parallel run: a progress report for every hit line would read the clock for
    // each of them.
    void CountHit() override { ++hits_; }
    std::size_t entries() const { return entries_; }
    std::uint64_t hits() const { return hits_; }

   private:
    Run& run_;
    std::size_t entries_ = 0;
    std::uint64_t hits_ = 0;
  };

  void BeginPhase(Phase phase) {
    progress_.phase = phase;
    throttle_.Reset();
    sent_in_phase_ = false;
    changed_ = false;
    observer_.OnPhase(phase);
  }

  // The progress snapshot changed: send it when the throttle lets it through.
  void MarkChanged() {
    changed_ = true;
    if (throttle_.Ready()) SendProgress();
  }

  // The last state of a phase always goes out, and every phase sends at least one.
  void FinishPhase() {
    if (changed_ || !sent_in_phase_) SendProgress();
  }

  void SendProgress() {
    // The size is asked for only when a snapshot really goes out.
    if (progress_.phase == Phase::kDocuments && shown_document_ > 0 && !size_known_) {
      try {
        progress_.file_size = FileSize(documents_.Path(shown_document_ - 1));
      } catch (const std::bad_alloc&) {
        progress_.file_size = -1;  // shown as not known
      }
      size_known_ = true;
    }
    changed_ = false;
    sent_in_phase_ = true;
    observer_.OnProgress(progress_);
  }

  void WalkStarts() {
    // The workers of a run of more than one job may list subdirectories ahead of the walk
    // once they have begun (StartDuringWalk): those that share its descriptor table.
    if (request_.search_sub_dir && Jobs() > 1) {
      try {
        listing_help_ = std::make_unique<ListingHelp>();
      } catch (const std::bad_alloc&) {
        listing_help_.reset();  // the walk lists every directory itself
      }
    }
    WalkCallbacks callbacks;
    callbacks.on_directory = [this](const std::string& directory) {
      progress_.directory = directory;
      MarkChanged();
      // Workers that wait get the documents found so far before the next directory is listed.
      if (WorkersWait()) HandOverFound();
    };
    callbacks.on_document = [this](const std::string& path, std::string_view name) {
      AddDocument(path, name);
    };
    callbacks.on_error = [this](const std::string& directory, ErrorNumber error) {
      ReportDirectoryError(directory, error);
    };
    for (const std::string& start : request_.starts) {
      if (StopRequested(stop_)) break;
      if (request_.standard_input != nullptr && start == kStandardInputStart) {
        AddDocument(start, start);
        continue;
      }
      struct stat st {};
      if (::stat(start.c_str(), &st) != 0) {
        const int err = errno;
        // A start may name a member of an archive (ARCHIVE{MEMBER}).
        if (!start.empty() && start.back() == '}' && ParseMemberPath(start)) {
          AddDocument(start, BaseName(start));
        } else {
          ReportDirectoryError(start, ErrorFromErrno(err));
        }
      } else if (S_ISDIR(st.st_mode)) {
        WalkDirectory(start, walk_pattern_, request_.search_sub_dir, stop_, callbacks,
                      listing_help_.get());
      } else if (S_ISREG(st.st_mode)) {
        // A document named on its own is searched whatever its name.
        std::string name = start;
        SplitAt(name, "/", "B");
        AddDocument(start, name);
      } else {
        ReportDirectoryError(start, ErrorNumber::kPathFileAccess);
      }
    }
    EndWalk();
  }

  // The bytes a line must hold to be looked at are chosen once for the run, by how often they
  // occur in the text of its first documents.
  // Without the memory for it, the matcher made at the start stays: it finds the same lines.
  void ChooseCandidates() {
    try {
      TextSample sample;
      std::size_t sampled = 0;
      for (std::size_t i = 0; i < documents_.size() && i < kSampleDocuments; ++i) {
        if (sampled >= kSampleBytes || StopRequested(stop_)) break;
        const std::string path = documents_.Path(i);
        // Standard input is held by the front end, not a file to open by its name "-"; an
        // archive's text is not a document's.
        if (request_.standard_input != nullptr && path == kStandardInputStart) continue;
        if (request_.search_archives && IsArchiveName(BaseName(path))) continue;
        sampled += SampleTextBytes(path, kSampleBytes - sampled, sample);
      }
      if (sampled > 0) matcher_ = KeywordMatcher(request_.keyword, request_.match_mode, &sample);
    } catch (const std::bad_alloc&) {
    }
  }

  // The observer hears of a document before any worker may take it up.
  void AddDocument(const std::string& path, std::string_view name) {
    documents_.Add(path, name);
    observer_.OnDocumentFound(FoundDocument{documents_.size(), path});
    progress_.found = documents_.size();
    progress_.last_found = name;
    MarkChanged();
    if (walk_pool_ != nullptr) {
      FoundDuringWalk();
    } else if (documents_.size() == kSampleDocuments) {
      StartDuringWalk();
    }
  }

  // The threads the request asks for.
  unsigned Jobs() const {
    const unsigned jobs = request_.jobs == 0 ? std::thread::hardware_concurrency() : request_.jobs;
    return std::clamp(jobs, 1u, kMaxJobs);
  }

  // With more than one job the workers need not wait for the end of the walk: once the
  // documents the candidates are chosen from are known, they start on what is found so far.
  // (Without the memory or a thread for it, the run searches after its walk.)
  void StartDuringWalk();
  void FoundDuringWalk();
  void HandOverFound();
  bool WorkersWait() const;
  void EndWalk();

  void ReportDirectoryError(const std::string& path, ErrorNumber error) {
    ++summary_.directory_errors;
    observer_.OnDirectoryError(path, error);
  }

  void SearchDocuments() {
    summary_.documents_found = documents_.size();
    if (walk_pool_ != nullptr) {
      EmitFromWalkPool();
      return;
    }
    const std::size_t n = documents_.size();
    unsigned jobs = Jobs();
    if (n < jobs) jobs = static_cast<unsigned>(std::max<std::size_t>(n, 1));
    if (jobs > 1 && SearchParallel(jobs)) return;
    SearchSerial();
  }
  void EmitFromWalkPool();

  // The front document `index` (from 1) begins: its name and size, and for a text search its
  // number and the overall share (a title search shows those once the title has been tested).
  void BeginDocument(std::size_t index) {
    ++summary_.documents_searched;
    if (!request_.search_title) CountDocument(index);
    progress_.document_percent = request_.search_title ? -1 : 0;
    try {
      progress_.file_name = documents_.Name(index - 1);
    } catch (const std::bad_alloc&) {
      progress_.file_name.clear();  // the progress goes without the name; the search does not
    }
    progress_.file_size = -1;
    shown_document_ = index;
    size_known_ = false;
    MarkChanged();
  }

  void CountDocument(std::size_t index) {
    progress_.document = index;
    progress_.overall_percent = PercentHalfEven(index, documents_.size());
  }

  void SetDocumentPercent(int percent) {
    if (request_.search_title || percent == progress_.document_percent) return;
    progress_.document_percent = percent;
    MarkChanged();
  }

  void EmitEntry(const ResultLine& entry) {
    ++summary_.entries;
    observer_.OnResult(entry);
  }

  void EmitOutput(std::string_view bytes, std::size_t entries) {
    if (entries == 0 && bytes.empty()) return;
    summary_.entries += entries;
    observer_.OnOutput(bytes, entries);
  }

  // Hands on what the one-thread way formatted so far.
  void FlushOutput() {
    EmitOutput(output_, output_entries_);
    output_.clear();
    output_entries_ = 0;
  }

  void AddHits(std::uint64_t hits) {
    if (hits == 0) return;
    summary_.hit_lines += hits;
    progress_.hit_lines += hits;
    MarkChanged();
  }

  void AddTitleHits(std::uint64_t hits) { summary_.title_hits += hits; }

  // Entries (already emitted), then the failures inside an archive, then the document's own
  // failure, then whether the run ends here. An empty `path`: the document's path could not be
  // made before (memory ran out); it is made here.
  bool FinishDocument(std::size_t index, const std::string& path, const ReadResult& result,
                      std::vector<ArchiveFailure>& failures) {
    FlushOutput();
    if (!failures.empty() && changed_) SendProgress();
    for (ArchiveFailure& failure : failures) {
      ++summary_.document_errors;
      observer_.OnDocumentError(
          DocumentRef{index, std::move(failure.path), std::move(failure.reason)}, failure.error);
    }
    failures.clear();
    if (result.status == ReadStatus::kFailed) {
      // The windows show the document of the message, not an earlier one held by the throttle.
      if (changed_) SendProgress();
      ++summary_.document_errors;
      observer_.OnDocumentError(
          DocumentRef{index, path.empty() ? documents_.Path(index - 1) : path, {}}, result.error);
    }
    if (result.status == ReadStatus::kStopped) {
      summary_.stopped = true;
      return false;
    }
    if (request_.search_title) {
      CountDocument(index);
      MarkChanged();
    }
    return true;
  }

  // The ends of the documents searched on the run's own thread, and the failures inside an
  // archive (kept in failures_ until the archive is finished).
  class DirectEvents final : public DocumentEvents {
   public:
    DirectEvents(Run& run, const DirectSink& sink) : run_(run), sink_(sink) {}
    void End(std::string_view path) override {
      if (run_.request_.formatter == nullptr) return;
      run_.request_.formatter->EndDocument(path, sink_.entries() - entries_, sink_.hits() - hits_,
                                           run_.output_);
      entries_ = sink_.entries();
      hits_ = sink_.hits();
      if (run_.output_.size() >= run_.request_.output_piece) run_.FlushOutput();
    }
    void Failed(const ArchiveFailure& failure) override { run_.failures_.push_back(failure); }

   private:
    Run& run_;
    const DirectSink& sink_;
    std::size_t entries_ = 0;  // of the sink, at the end of the last document
    std::uint64_t hits_ = 0;
  };

  // Searches one document (or archive) on this thread, its entries and progress going out as
  // they come; an archive's failures wait in failures_.
  ReadResult SearchHere(const std::string& path) {
    DirectSink sink(*this);
    DirectEvents events(*this, sink);
    const ByteProgress on_bytes = [this](std::uint32_t counted, std::uint32_t size) {
      SetDocumentPercent(PercentHalfEven(counted, size));
    };
    ReadResult result;
    try {
      result = SearchOne(path, request_, matcher_, sink, stop_, on_bytes, scratch_, events);
    } catch (...) {
      AddHits(sink.hits());
      throw;
    }
    AddHits(sink.hits());
    return result;
  }

  // The run ends after this document (already handed on) when it gave a hit line or a title
  // hit; a lock line alone does not end it.
  bool EndsAtThisResult() const {
    return request_.end_at_first_result && (summary_.hit_lines > 0 || summary_.title_hits > 0);
  }

  void SearchSerial() {
    std::string path;  // its memory used again for every document
    for (std::size_t i = 1; i <= documents_.size(); ++i) {
      if (StopRequested(stop_)) {
        summary_.stopped = true;
        return;
      }
      ReadResult result;
      try {
        documents_.PathInto(i - 1, path);
        BeginDocument(i);
        result = SearchHere(path);
      } catch (const std::bad_alloc&) {
        path.clear();
        result = {ReadStatus::kFailed, ErrorNumber::kOutOfMemory};
      }
      if (!FinishDocument(i, path, result, failures_)) return;
      if (EndsAtThisResult()) return;
    }
  }

  bool SearchParallel(unsigned jobs);
  // The pool's sizes for `jobs` workers.
  OrderedPoolLimits PoolLimits(unsigned jobs) const;

  const SearchRequest& request_;
  SearchObserver& observer_;
  const StopFlag& stop_;
  // Made again for the document phase, with byte counts of the first documents' text.
  KeywordMatcher matcher_;
  ProgressThrottle throttle_;
  DocumentList documents_;
  Progress progress_;
  RunSummary summary_;
  bool changed_ = false;
  bool sent_in_phase_ = false;
  std::size_t shown_document_ = 0;  // the document whose name and size the progress shows
  bool size_known_ = false;
  ReadScratch scratch_;  // for the documents searched on the run's own thread
  std::string output_;   // formatted entries not yet handed on (one-thread way)
  std::size_t output_entries_ = 0;
  // Failures inside the archive searched on the run's own thread, not yet reported.
  std::vector<ArchiveFailure> failures_;
  // The walk's pattern: the documents', and with search_archives the archives'.
  const std::string walk_pattern_;
  // Documents found during the walk and handed to the walk's pool (the first handed_), and the
  // paths of the next ones on their way there.
  std::size_t handed_ = 0;
  PathQueue found_batch_;
  std::string path_scratch_;
  // Listings asked for ahead of the walk, done by the workers of walk_pool_.
  std::unique_ptr<ListingHelp> listing_help_;
  // The pool that searches while the walk goes on; last, so its workers are joined first.
  std::unique_ptr<Parallel> walk_pool_;
};

// A parallel run's documents as the jobs of an OrderedPool: job k is the search of the walk's
// entry k on a worker, its entries kept in a DocumentBuffer (with a formatter, their bytes, handed
// on in pieces as they grow), and the emitter hands them to the observer through the run, so that
// the observer sees exactly the calls of a one-thread run. The progress shows the document at
// the emission front; its document share is the one its worker last reported.
//
// A pool made during the walk is handed the documents as the walk finds them (their paths, a
// little ahead of those taken, through FoundPaths; after the walk the rest are read from the
// document list), and its workers search them, and list directories for the walk, while the
// walk goes on; the emitter begins after the walk, so the observer still hears of every
// document found before any result.
class Run::DocumentJobs {
 public:
  using Result = ReadResult;
  using Kept = DocumentBuffer;
  using Piece = OutputPiece;
  using Output = OrderedOutput<ReadResult, DocumentBuffer, OutputPiece>;
  class Worker;

  static std::size_t Bytes(const DocumentBuffer& kept) { return kept.bytes; }
  // Taken, but not begun: it ends as a search that saw the stop at once.
  static ReadResult Skipped() { return {ReadStatus::kStopped, ErrorNumber::kNone}; }

  // `help`: listings the workers may do for the walk, between documents.
  DocumentJobs(Run& run, ListingHelp* help, FoundPaths& found)
      : run_(run), help_(help), found_(found) {}

  void Begin(std::size_t index) { run_.BeginDocument(index); }
  void Progress(std::size_t /*index*/, int percent) { run_.SetDocumentPercent(percent); }
  void HandOnPiece(const OutputPiece& piece) { run_.EmitOutput(piece.bytes, piece.entries); }
  bool HandOut(Output& done, bool begin);

 private:
  Run& run_;
  ListingHelp* const help_;
  FoundPaths& found_;
};

// One worker: its read scratch, the buffer of the document it searches, and the paths of the
// documents it has taken. Memory running out fails the document it happens in (its entries so
// far are kept), never the worker.
class Run::DocumentJobs::Worker {
 public:
  explicit Worker(DocumentJobs& jobs) : jobs_(jobs), run_(jobs.run_) {
    // The walk's listings are opened relative to its descriptors and handed to it open: only a
    // worker that shares the walk's table can do them, and the walk asks for them only once
    // one does. Without workers in its table, the walk's own opens no longer wait for theirs,
    // and it is faster alone (6 % on small documents at 15 jobs, measured against workers
    // that listed directories by their paths).
    if (!TakeOwnDescriptorTable() && jobs.help_ != nullptr) {
      help_ = jobs.help_;
      help_->Open();
    }
  }

  bool HelpsWhileOpen() const { return help_ != nullptr; }
  bool Help() { return help_->Help(); }

  // The paths of the documents taken: copied from the walk's queue while the pool's lock is
  // held, so in the order they were taken, or made from the document list later.
  void Claimed(std::span<const std::size_t> claimed) {
    const std::size_t added = jobs_.found_.Added();
    queued_ = 0;
    while (queued_ < claimed.size() && claimed[queued_] <= added) ++queued_;
    if (queued_ > 0) jobs_.found_.Take(std::span(paths_).first(queued_));
  }

  ReadResult RunJob(std::size_t index, std::size_t position, DocumentPool::Job& job);

 private:
  DocumentJobs& jobs_;
  Run& run_;
  // Paths of the documents taken; empty when there was no memory for one.
  std::array<std::string, DocumentPool::kClaimBatch> paths_;
  std::size_t queued_ = 0;  // the first queued_ of paths_ came from the walk's queue
  // What the document being searched keeps; handed to its slot when it kept something.
  std::unique_ptr<DocumentBuffer> buffer_;
  ReadScratch scratch_;
  ListingHelp* help_ = nullptr;
};

ReadResult Run::DocumentJobs::Worker::RunJob(std::size_t index, std::size_t position,
                                             DocumentPool::Job& job) {
  ReadResult result;
  try {
    if (position >= queued_) run_.documents_.PathInto(index - 1, paths_[position]);
    const std::string& path = paths_[position];
    if (path.empty()) throw std::bad_alloc();
    if (buffer_ == nullptr) buffer_ = std::make_unique<DocumentBuffer>();
    DocumentBuffer& kept = *buffer_;
    // The formatted entries so far become a piece; it may have to wait until this document is
    // at the front. When memory runs out, nothing has changed: the failure goes up to the
    // document's search.
    const std::function<void()> on_piece = [&kept, &job] {
      const std::size_t size = kept.output.size();
      // A copy of just its size (the buffer grew by doubling); the buffer is used again.
      job.Publish(OutputPiece{kept.output, kept.output_entries}, size);
      kept.output.clear();
      kept.output_entries = 0;
      kept.bytes = 0;
    };
    const EntryFormatter* formatter = run_.request_.formatter;
    BufferSink sink(kept, formatter, run_.request_.output_piece, on_piece);
    const ByteProgress on_bytes = [&job](std::uint32_t counted, std::uint32_t size) {
      job.SetProgress(PercentHalfEven(counted, size));
    };
    KeptEvents events(kept, formatter, run_.request_.output_piece, on_piece);
    result =
        SearchOne(path, run_.request_, run_.matcher_, sink, run_.stop_, on_bytes, scratch_, events);
  } catch (const std::bad_alloc&) {
    result = {ReadStatus::kFailed, ErrorNumber::kOutOfMemory};
  }
  bool has_result = false;
  if (buffer_ != nullptr && !buffer_->Empty()) {
    // What waits for the emitter holds no more than its bytes. (Without the memory for a
    // smaller copy the buffer stays as it is.)
    if (buffer_->output.capacity() > buffer_->output.size() + 1024) {
      buffer_->output.shrink_to_fit();
    }
    has_result = buffer_->has_result;
    job.Keep(std::move(buffer_));
  }
  // Every document before this one is already taken; none after it is needed.
  if (run_.request_.end_at_first_result && has_result) job.EndAfter();
  return result;
}

bool Run::DocumentJobs::HandOut(Output& done, bool begin) {
  std::string path;
  std::vector<ArchiveFailure> failures;
  try {
    if (begin) run_.BeginDocument(done.index);
    if (done.kept != nullptr && done.kept->given_up) {
      // Too many entries to hold: searched again here, its entries handed on as they come.
      path = run_.documents_.Path(done.index - 1);
      done.result = run_.SearchHere(path);
      failures = std::move(run_.failures_);
      run_.failures_.clear();
    } else {
      if (done.kept != nullptr) {
        for (const ResultLine& entry : done.kept->entries) run_.EmitEntry(entry);
      }
      for (const OutputPiece& piece : done.pieces) run_.EmitOutput(piece.bytes, piece.entries);
      if (done.kept != nullptr) {
        run_.EmitOutput(done.kept->output, done.kept->output_entries);
        run_.AddHits(done.kept->hits);
        run_.AddTitleHits(done.kept->title_hits);
        failures = std::move(done.kept->failures);
      }
      run_.SetDocumentPercent(done.progress);
    }
  } catch (const std::bad_alloc&) {
    done.result = {ReadStatus::kFailed, ErrorNumber::kOutOfMemory};
  }
  done.kept.reset();
  done.pieces = {};
  if (!run_.FinishDocument(done.index, path, done.result, failures)) return false;
  return !run_.EndsAtThisResult();
}

// The documents searched by a pool of workers, and what the walk hands them; the pool last, so
// that its workers are joined before the rest goes.
struct Run::Parallel {
  Parallel(Run& run, unsigned jobs, bool walking)
      : documents(run, walking ? run.listing_help_.get() : nullptr, found),
        pool(documents, run.stop_, jobs, walking ? 0 : run.documents_.size(), walking,
             run.PoolLimits(jobs)) {}

  FoundPaths found;
  DocumentJobs documents;
  DocumentPool pool;
};

OrderedPoolLimits Run::PoolLimits(unsigned jobs) const {
  OrderedPoolLimits limits;
  limits.slots = std::clamp<std::size_t>(kSlotsPerJob * jobs, kMinSlots, kMaxSlots);
  limits.budget =
      std::clamp<std::size_t>(kBufferedBytesPerJob * jobs, kMinBufferedBytes, kMaxBufferedBytes);
  limits.emit_batch = kEmitBatch;
  limits.max_round = kMaxEmitRound;
  limits.release_step = kReleaseStep;
  limits.near_jobs = kNearDocuments;
  limits.wake_backlog = kWakeBacklog;
  limits.open_poll = kFoundPoll;
  limits.tick = std::max(request_.progress_interval, kMinEmitterTick);
  return limits;
}

bool Run::SearchParallel(unsigned jobs) {
  std::unique_ptr<Parallel> parallel;
  try {
    parallel = std::make_unique<Parallel>(*this, jobs, false);
  } catch (const std::bad_alloc&) {
    return false;  // not even the ring: the documents are searched on this thread
  }
  if (!parallel->pool.Start(jobs)) return false;
  if (parallel->pool.Emit()) summary_.stopped = true;
  return true;
}

void Run::StartDuringWalk() {
  const unsigned jobs = Jobs();
  if (jobs < 2) return;
  if (!request_.search_title) ChooseCandidates();
  std::unique_ptr<Parallel> parallel;
  try {
    parallel = std::make_unique<Parallel>(*this, jobs, true);
  } catch (const std::bad_alloc&) {
    return;  // searched after the walk
  }
  if (!parallel->pool.Start(jobs)) return;
  walk_pool_ = std::move(parallel);
  HandOverFound();
}

void Run::FoundDuringWalk() {
  if (documents_.size() - handed_ >= kFoundBatch) HandOverFound();
}

void Run::HandOverFound() {
  if (walk_pool_ == nullptr) return;
  // The workers get the paths of the documents after those they have taken, as far as
  // kQueueAhead; past the ring they cannot go before the emitter begins. The others are handed
  // on later, or taken from the list once the walk is over.
  DocumentPool& pool = walk_pool_->pool;
  const std::size_t limit =
      std::min({documents_.size(), pool.Window(), pool.TakenHint() + kQueueAhead});
  if (limit <= handed_) return;
  try {
    for (std::size_t i = handed_; i < limit; ++i) {
      documents_.PathInto(i, path_scratch_);
      found_batch_.Push(path_scratch_);
    }
    walk_pool_->found.Add(found_batch_, limit - handed_);
  } catch (const std::bad_alloc&) {
    found_batch_ = PathQueue();  // handed on at a later call, or from the list
    return;
  }
  pool.AddJobs(limit - handed_);
  handed_ = limit;
}

bool Run::WorkersWait() const { return walk_pool_ != nullptr && walk_pool_->pool.WorkersWait(); }

void Run::EndWalk() {
  if (listing_help_ != nullptr) listing_help_->Close();
  if (walk_pool_ == nullptr) return;
  HandOverFound();
  walk_pool_->pool.CloseJobs(documents_.size());
}

void Run::EmitFromWalkPool() {
  if (walk_pool_->pool.Emit()) summary_.stopped = true;
}

}  // namespace

RunSummary RunSearch(const SearchRequest& request, SearchObserver& observer, const StopFlag& stop) {
  Run run(request, observer, stop);
  return run.Execute();
}

}  // namespace sagasu::engine
