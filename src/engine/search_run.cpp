#include "engine/search_run.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <span>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "engine/archive.h"
#include "engine/directory_walk.h"
#include "engine/document_reader.h"
#include "engine/document_search.h"
#include "engine/file_descriptor.h"
#include "engine/file_pattern.h"
#include "engine/long_path.h"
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
// (kMaxBufferedBytes; see Publish).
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
// A worker takes up to this many documents at a time, so that small documents do not make the
// workers queue for the lock.
constexpr std::size_t kClaimBatch = 32;
// Entries of completed documents held back for the observer. Past this, workers take no new
// documents until the emitter has caught up, and those with entries wait unless they are among
// the next to go out (see Publish), so a run over documents with huge numbers of hits stays
// small as well.
constexpr std::size_t kMaxBufferedBytes = std::size_t{4} << 20;
// The emitter gives back room in the budget each time it has handed on this much.
constexpr std::size_t kReleaseStep = std::size_t{512} << 10;
// Without a formatter, at most this many bytes of entries are held for one document that is not
// yet at the front.
constexpr std::size_t kMaxDocumentBuffer = std::size_t{512} << 10;
// Publish looks at the held bytes of at most this many documents from the front.
constexpr std::size_t kNearDocuments = 8192;
// The text sampled to choose the candidate bytes of the fast line scan.
constexpr std::size_t kSampleBytes = std::size_t{256} << 10;
constexpr std::size_t kSampleDocuments = 32;
// The emitter wakes at least this often while it waits, to report the front document's progress.
constexpr std::chrono::milliseconds kMinEmitterTick{5};

// The documents of a run in walk order, stored compactly: each directory path once, then only
// the bare names, so a run over a huge archive keeps a few bytes per document.
class DocumentList {
 public:
  void Add(std::string_view path, std::string_view name) {
    const std::string_view directory = path.substr(0, path.size() - name.size());
    if (directories_.empty() || directories_.back() != directory) {
      directories_.emplace_back(directory);
    }
    names_.append(name);
    directory_of_.push_back(static_cast<std::uint32_t>(directories_.size() - 1));
    name_end_.push_back(names_.size());
  }

  std::size_t size() const { return name_end_.size(); }

  /// Name without directory of document `i` (from 0).
  std::string_view Name(std::size_t i) const {
    const std::size_t begin = i == 0 ? 0 : name_end_[i - 1];
    return std::string_view(names_).substr(begin, name_end_[i] - begin);
  }

  /// Full path of document `i` (from 0).
  std::string Path(std::size_t i) const {
    std::string path;
    PathInto(i, path);
    return path;
  }

  /// The same into `path`, whose memory is used again.
  void PathInto(std::size_t i, std::string& path) const {
    path = directories_[directory_of_[i]];
    path.append(Name(i));
  }

 private:
  std::vector<std::string> directories_;
  std::string names_;
  std::vector<std::uint32_t> directory_of_;
  std::vector<std::size_t> name_end_;
};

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

// What the search of one walk entry reports besides its entries: the end of each document it
// searched (an archive searches many), and the failures inside an archive, which go out after
// the entries of its members.
class DocumentEvents {
 public:
  virtual ~DocumentEvents() = default;
  virtual void End(std::string_view path) = 0;
  virtual void Failed(const ArchiveFailure& failure) = 0;
};

std::string_view BaseName(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// A document held in memory (standard input, an archive member), searched as a file would be.
ReadResult SearchBytes(std::string_view document, std::string_view path,
                       const SearchRequest& request, const KeywordMatcher& matcher,
                       ResultSink& sink, const StopFlag& stop, const ByteProgress& progress) {
  if (request.search_title) return SearchDocumentTitleBytes(document, path, matcher, sink);
  const DocumentOptions options{request.stop_first_file, request.one_line};
  return SearchDocumentBytes(document, path, matcher, options, sink, stop, progress);
}

// The members of an archive, each searched as a document of its own.
class MemberSearch final : public ArchiveVisitor {
 public:
  MemberSearch(const SearchRequest& request, const KeywordMatcher& matcher, ResultSink& sink,
               const StopFlag& stop, const ByteProgress& progress, DocumentEvents& events)
      : request_(request),
        matcher_(matcher),
        sink_(sink),
        stop_(stop),
        progress_(progress),
        events_(events) {}

  bool OnMember(std::string_view path, std::string_view bytes) override {
    const ReadResult result = SearchBytes(bytes, path, request_, matcher_, sink_, stop_, {});
    events_.End(path);
    if (result.status == ReadStatus::kStopped) return false;
    if (result.status == ReadStatus::kFailed) events_.Failed({std::string(path), result.error, {}});
    return true;
  }
  void OnFailure(const ArchiveFailure& failure) override { events_.Failed(failure); }
  void OnProgress(std::uint32_t counted, std::uint32_t size) override {
    if (progress_) progress_(counted, size);
  }

 private:
  const SearchRequest& request_;
  const KeywordMatcher& matcher_;
  ResultSink& sink_;
  const StopFlag& stop_;
  const ByteProgress& progress_;
  DocumentEvents& events_;
};

// One document that is a file, standard input, or a member named on its own.
ReadResult SearchDocumentOf(const std::string& path, const SearchRequest& request,
                            const KeywordMatcher& matcher, ResultSink& sink, const StopFlag& stop,
                            const ByteProgress& progress, ReadScratch& scratch,
                            DocumentEvents& events) {
  const DocumentOptions options{request.stop_first_file, request.one_line};
  if (request.standard_input != nullptr && path == kStandardInputStart) {
    return SearchBytes(*request.standard_input, path, request, matcher, sink, stop, progress);
  }
  // Only a start can name a member, and only when no file has that name (the walk gives files).
  if (path.back() == '}') {
    if (const std::optional<MemberName> name = ParseMemberPath(path)) {
      const LoadedMember member = LoadArchiveMember(*name, stop);
      if (member.stopped) return {ReadStatus::kStopped, ErrorNumber::kNone};
      if (member.error != ErrorNumber::kNone) {
        events.Failed({path, member.error, member.reason});
        return {};
      }
      return SearchBytes(member.bytes, path, request, matcher, sink, stop, progress);
    }
  }
  // Every other document of a run was found to be a regular file by the walk, or by the look
  // at a start named on its own.
  const FileReading reading{.scratch = &scratch, .regular = true};
  if (request.search_title) return SearchDocumentTitle(path, matcher, sink, reading);
  return SearchDocument(path, matcher, options, sink, stop, progress, reading);
}

// Searches one entry of the walk: a document, or with search_archives an archive's members.
// Failures that escape the reader become a failed document (or archive), so one bad document
// never ends the run (and a worker thread never ends the program).
ReadResult SearchOne(const std::string& path, const SearchRequest& request,
                     const KeywordMatcher& matcher, ResultSink& sink, const StopFlag& stop,
                     const ByteProgress& progress, ReadScratch& scratch, DocumentEvents& events) {
  const bool archive = request.search_archives && IsArchiveName(BaseName(path));
  ReadResult result;
  try {
    if (archive) {
      const ArchiveScan scan{request.file_pattern, request.archive_depth};
      MemberSearch members(request, matcher, sink, stop, progress, events);
      const ArchiveStatus status = ReadArchiveFile(path, scan, stop, members);
      return {status == ArchiveStatus::kStopped ? ReadStatus::kStopped : ReadStatus::kDone,
              ErrorNumber::kNone};
    }
    result = SearchDocumentOf(path, request, matcher, sink, stop, progress, scratch, events);
  } catch (const std::bad_alloc&) {
    result = {ReadStatus::kFailed, ErrorNumber::kOutOfMemory};
  } catch (const std::exception&) {
    result = {ReadStatus::kFailed, ErrorNumber::kPathFileAccess};
  }
  // An archive is no document of its own: its members have ended each.
  if (!archive) events.End(path);
  return result;
}

// Appends the bytes of `entry` to `out`, or, when memory runs out, nothing: a partly written
// entry is taken back before the failure goes on.
void AppendFormatted(const EntryFormatter& formatter, const EntryView& entry, std::string& out) {
  const std::size_t before = out.size();
  try {
    formatter.Append(entry, out);
  } catch (...) {
    out.resize(before);
    throw;
  }
}

// What a worker keeps of one document for later emission: its entries, or with a formatter
// their bytes, and a rough count of the memory they hold.
struct DocumentBuffer {
  std::vector<ResultLine> entries;
  std::string output;
  std::size_t output_entries = 0;    // entries in `output`
  std::size_t document_entries = 0;  // entries of the document so far
  std::uint64_t hits = 0;
  std::uint64_t title_hits = 0;
  std::size_t bytes = 0;
  bool given_up = false;  // too many entries: the emitter searches the document again
  /// A hit line or a title hit was seen, also after the document was given up.
  bool has_result = false;
  std::vector<ArchiveFailure> failures;  // inside an archive, reported after its entries

  /// Nothing for the emitter to hand on (most documents of a search).
  bool Empty() const {
    return entries.empty() && output.empty() && document_entries == 0 && hits == 0 && !given_up &&
           failures.empty();
  }
};

// Paths of documents found by the walk, back to back, oldest first.
class PathQueue {
 public:
  bool empty() const { return head_ == ends_.size(); }

  void Push(std::string_view path) {
    bytes_.append(path);
    ends_.push_back(bytes_.size());
  }

  /// Copies the oldest path into `out` (its memory used again) and drops it, also when memory
  /// for the copy runs out: the next path is always the next document's.
  void Pop(std::string& out) {
    const std::string_view oldest = At(head_++);
    const bool last = head_ == ends_.size();
    try {
      out.assign(oldest);
    } catch (const std::bad_alloc&) {
      if (last) Clear();
      throw;
    }
    if (last) Clear();
  }

 private:
  std::string_view At(std::size_t k) const {
    const std::size_t begin = k == 0 ? 0 : ends_[k - 1];
    return std::string_view(bytes_).substr(begin, ends_[k] - begin);
  }
  void Clear() {
    bytes_.clear();
    ends_.clear();
    head_ = 0;
  }

  std::string bytes_;
  std::vector<std::size_t> ends_;
  std::size_t head_ = 0;
};

// Collects the entries of one document (parallel run). Without a formatter, a document whose
// entries outgrow kMaxDocumentBuffer is given up: its entries are dropped (and no more kept),
// and the emitter searches it again itself when it is at the front, handing the entries on as
// they come. With a formatter, `on_piece` takes the formatted bytes away whenever they reach
// the request's output_piece, so the document is never given up.
class BufferSink final : public ResultSink {
 public:
  BufferSink(DocumentBuffer& buffer, const EntryFormatter* formatter, std::size_t piece,
             const std::function<void()>& on_piece)
      : buffer_(buffer), formatter_(formatter), piece_(piece), on_piece_(on_piece) {}
  // An entry that cannot be kept (memory ran out) leaves the buffer as it was before it: the
  // failure goes up and fails the document after the entries kept so far.
  void Append(const EntryView& entry) override {
    const bool title = entry.kind == EntryKind::kTitle;
    if (buffer_.given_up) {
      buffer_.has_result = buffer_.has_result || title;
      return;
    }
    if (formatter_ != nullptr) {
      AppendFormatted(*formatter_, entry, buffer_.output);
      ++buffer_.document_entries;
      ++buffer_.output_entries;
      if (title) CountTitle();
      buffer_.bytes = buffer_.output.size();
      if (buffer_.bytes >= piece_) on_piece_();
      return;
    }
    const std::size_t bytes =
        buffer_.bytes + sizeof(ResultLine) + entry.path.size() + entry.text.size();
    if (bytes > kMaxDocumentBuffer) {
      const bool has_result = buffer_.has_result;
      buffer_ = DocumentBuffer{};
      buffer_.given_up = true;
      buffer_.has_result = has_result;
      return;
    }
    buffer_.entries.push_back(entry.ToResultLine());
    ++buffer_.document_entries;
    if (title) CountTitle();
    buffer_.bytes = bytes;
  }
  void CountHit() override {
    buffer_.has_result = true;
    if (!buffer_.given_up) ++buffer_.hits;
  }

 private:
  void CountTitle() {
    ++buffer_.title_hits;
    buffer_.has_result = true;
  }

  DocumentBuffer& buffer_;
  const EntryFormatter* formatter_;
  const std::size_t piece_;
  const std::function<void()>& on_piece_;
};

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
  class Pool;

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
    void CountHit() override {
      ++hits_;
      run_.AddHits(1);
    }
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
    return SearchOne(path, request_, matcher_, sink, stop_, on_bytes, scratch_, events);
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
  std::unique_ptr<Pool> walk_pool_;
};

// Parallel document phase. Workers take documents in index order, each into a slot of a ring;
// a worker waits while the ring is full or too many entries are held back, so memory stays
// bounded however large the archive. The run's own thread (the emitter) takes the completed
// documents in index order and hands their entries and failures to the observer, so the
// observer sees exactly the calls of a one-thread run. The progress shows the document at the
// emission front; its document share is the one its worker last reported.
//
// A pool made during the walk (`walking`) is handed the documents as the walk finds them (their
// paths, a little ahead of those taken; after the walk the rest are read from the document
// list), and its workers search them, and list directories for the walk, while the walk goes
// on; the emitter begins after the walk, so the observer still hears of every document found
// before any result.
//
// A stop: a worker reads the flag before it takes a document and takes no more once it is set;
// a document under way ends at its reader's next check. The emitter still hands out, in order,
// every document that completed, up to and including the first one whose search saw the stop
// (with the entries it had), and nothing after that one, so a stopped parallel run, too,
// reports a prefix of the one-thread sequence.
//
// Wakes are few: the emitter sleeps until a batch of documents at the front is done (or its
// tick passes, or nothing more can come), a worker only while it may take no document.
class Run::Pool {
 public:
  Pool(Run& run, unsigned jobs, bool walking)
      : run_(run),
        help_(walking ? run.listing_help_.get() : nullptr),
        jobs_(jobs),
        window_(std::clamp<std::size_t>(kSlotsPerJob * jobs, kMinSlots, kMaxSlots)),
        batch_size_(std::min(window_ / 2, kEmitBatch)),
        slots_(std::make_unique_for_overwrite<SlotStorage[]>(window_)),
        tick_(std::max(run.request_.progress_interval, kMinEmitterTick)),
        n_(walking ? 0 : run.documents_.size()),
        walking_(walking) {
    // What the emitter and the workers need whatever happens is had before any work begins.
    batch_.reserve(std::min(window_, kMaxEmitRound));
    threads_.reserve(jobs);
  }

  ~Pool() {
    {
      const std::lock_guard lock(mutex_);
      abort_ = true;
    }
    room_.notify_all();
    drained_.notify_all();
    threads_.clear();  // joins
    for (std::size_t i = 1; i <= made_; ++i) SlotOf(i).~Slot();
  }

  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  /// Starts up to `jobs` workers; false when not even one could be started.
  bool Start(unsigned jobs) {
    for (unsigned j = 0; j < jobs; ++j) {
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

  /// During the walk: documents past this many are not handed on (the workers cannot take them
  /// before the emitter has begun).
  std::size_t Window() const { return window_; }

  /// A worker waits for documents (read without the lock: a hint).
  bool WorkersWait() const { return waiting_hint_.load(std::memory_order_relaxed); }

  /// Documents taken so far (read without the lock: a hint).
  std::size_t TakenHint() const { return taken_hint_.load(std::memory_order_relaxed); }

  /// During the walk: the `count` documents whose paths are in `found` (the next ones in walk
  /// order) may be taken; `found` is left empty. The workers' lock is not taken: the walk must
  /// not queue behind them.
  void AddFound(PathQueue& found, std::size_t count) {
    {
      // Only a batch is moved under the lock: the workers take their paths under it, holding
      // their own lock.
      const std::lock_guard lock(queue_mutex_);
      queue_.push_back(std::move(found));
      found = PathQueue();
    }
    handed_.fetch_add(count, std::memory_order_release);
    if (count >= kWakeBacklog && WorkersWait()) room_.notify_one();
  }

  /// The walk has found `documents` documents in all; those without a path handed on are read
  /// from the run's document list, which no longer changes.
  void EndWalk(std::size_t documents) {
    {
      const std::lock_guard lock(mutex_);
      handed_on_ = handed_.load(std::memory_order_acquire);
      n_ = documents;
      walking_ = false;
    }
    room_.notify_all();
  }

  /// The emitter: runs on the thread of RunSearch until every document is handed out or a stop
  /// ended the run.
  void Emit() {
    // A stop seen before the first document ends the run before it, as in a one-thread run,
    // even when the workers have already searched some.
    if (StopRequested(run_.stop_)) {
      run_.summary_.stopped = true;
      return;
    }
    std::vector<Output>& batch = batch_;
    std::size_t begun = 0;  // last document shown as begun
    std::unique_lock lock(mutex_);
    while (front_ <= n_) {
      const std::size_t i = front_;
      wake_at_ = std::min(i - 1 + batch_size_, n_);
      bool timed_out = false;
      for (;;) {
        if (completed_ >= wake_at_ || (completed_ >= i && (timed_out || Stalled()))) break;
        if (next_claim_ <= i && closed_) {
          lock.unlock();
          run_.summary_.stopped = true;
          return;
        }
        if (next_claim_ > i && begun < i) {
          begun = i;
          lock.unlock();
          run_.BeginDocument(i);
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
          const int percent = SlotOf(i).percent.load(std::memory_order_relaxed);
          lock.unlock();
          run_.SetDocumentPercent(percent);
          lock.lock();
        }
      }
      batch.clear();
      const std::size_t last = std::min(completed_, i + kMaxEmitRound - 1);
      for (std::size_t j = i; j <= last; ++j) {
        Slot& slot = SlotOf(j);
        const std::size_t bytes = slot.Bytes();
        batch.push_back({j, std::move(slot.buffer), std::move(slot.pieces), slot.result,
                         slot.percent.load(std::memory_order_relaxed), bytes});
        slot.pieces = {};
        slot.held = 0;
      }
      front_ = last + 1;
      const bool wake_workers = idle_workers_ > 0;
      // A worker may be held back until its document is at the front.
      const bool wake_held_back = held_back_ > 0;
      lock.unlock();
      if (wake_workers) room_.notify_one();
      if (wake_held_back) drained_.notify_all();

      // The batch's bytes count against the budget until they are handed on, and are let go
      // a stretch at a time, so the workers fill the room again while the batch goes out.
      std::size_t handed_bytes = 0;
      for (Output& done : batch) {
        if (handed_bytes >= kReleaseStep) {
          Release(handed_bytes);
          handed_bytes = 0;
        }
        // A stop seen between two documents ends the run there, as in a one-thread run, even
        // when later documents are already done.
        if (StopRequested(run_.stop_)) {
          run_.summary_.stopped = true;
          return;
        }
        std::string path;
        std::vector<ArchiveFailure> failures;
        try {
          if (begun < done.index) {
            begun = done.index;
            run_.BeginDocument(done.index);
          }
          if (done.buffer != nullptr && done.buffer->given_up) {
            // Too many entries to hold: searched again here, its entries handed on as they come.
            path = run_.documents_.Path(done.index - 1);
            done.result = run_.SearchHere(path);
            failures = std::move(run_.failures_);
            run_.failures_.clear();
          } else {
            if (done.buffer != nullptr) {
              for (const ResultLine& entry : done.buffer->entries) run_.EmitEntry(entry);
            }
            for (const Piece& piece : done.pieces) run_.EmitOutput(piece.bytes, piece.entries);
            if (done.buffer != nullptr) {
              run_.EmitOutput(done.buffer->output, done.buffer->output_entries);
              run_.AddHits(done.buffer->hits);
              run_.AddTitleHits(done.buffer->title_hits);
              failures = std::move(done.buffer->failures);
            }
            run_.SetDocumentPercent(done.percent);
          }
        } catch (const std::bad_alloc&) {
          done.result = {ReadStatus::kFailed, ErrorNumber::kOutOfMemory};
        }
        done.buffer.reset();
        done.pieces = {};
        handed_bytes += done.bytes;
        if (!run_.FinishDocument(done.index, path, done.result, failures)) return;
        if (run_.EndsAtThisResult()) return;
      }
      if (handed_bytes > 0) Release(handed_bytes);
      lock.lock();
    }
  }

 private:
  // The ends of the documents a worker searched for one walk entry, and the failures inside an
  // archive, kept with the entry's buffer.
  class KeptEvents final : public DocumentEvents {
   public:
    KeptEvents(DocumentBuffer& kept, const EntryFormatter* formatter, std::size_t piece,
               const std::function<void()>& on_piece)
        : kept_(kept), formatter_(formatter), piece_(piece), on_piece_(on_piece) {}
    void End(std::string_view path) override {
      if (formatter_ == nullptr) return;
      formatter_->EndDocument(path, kept_.document_entries - entries_, kept_.hits - hits_,
                              kept_.output);
      kept_.bytes = kept_.output.size();
      entries_ = kept_.document_entries;
      hits_ = kept_.hits;
      if (kept_.bytes >= piece_) on_piece_();
    }
    void Failed(const ArchiveFailure& failure) override { kept_.failures.push_back(failure); }

   private:
    DocumentBuffer& kept_;
    const EntryFormatter* formatter_;
    const std::size_t piece_;
    const std::function<void()>& on_piece_;
    std::size_t entries_ = 0;  // of the buffer, at the end of the last document
    std::uint64_t hits_ = 0;
  };

  // Formatted entries of a document taken from its worker before the document is done.
  struct Piece {
    std::string bytes;
    std::size_t entries = 0;
  };

  // Small, since the ring holds many: what a document kept is held apart, and only when it
  // kept something.
  struct Slot {
    bool done = false;  // guarded by mutex_
    // Set by the slot's worker when the document is done, then taken by the emitter.
    std::unique_ptr<DocumentBuffer> buffer;
    std::vector<Piece> pieces;  // guarded by mutex_
    std::size_t held = 0;       // bytes of `pieces`; guarded by mutex_
    ReadResult result;
    std::atomic<int> percent{0};  // document share read so far

    /// The bytes counted against the budget: the pieces, and the buffer once the document is
    /// done (until then it is its worker's). Under mutex_.
    std::size_t Bytes() const { return held + (done && buffer != nullptr ? buffer->bytes : 0); }
  };

  // A completed document on its way to the observer.
  struct Output {
    std::size_t index;
    std::unique_ptr<DocumentBuffer> buffer;  // none: the document kept nothing
    std::vector<Piece> pieces;
    ReadResult result;
    int percent;
    std::size_t bytes;  // counted against the budget until handed on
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

  // Emitter: hands on the pieces of the front document `slot` so far (the lock is let go
  // meanwhile) and lets its worker go on.
  void DrainPieces(std::unique_lock<std::mutex>& lock, Slot& slot) {
    std::vector<Piece> pieces = std::move(slot.pieces);
    slot.pieces = {};
    buffered_bytes_ -= slot.held;
    slot.held = 0;
    const bool wake = held_back_ > 0;
    lock.unlock();
    if (wake) drained_.notify_all();
    for (const Piece& piece : pieces) run_.EmitOutput(piece.bytes, piece.entries);
    lock.lock();
  }

  // Worker: the documents `searched` (taken with `index`, before it) are marked done, and the
  // formatted entries of document `index` so far (in `buffer`, its worker's) become a piece.
  // While the run holds kMaxBufferedBytes or more, the worker then waits unless the documents
  // from the front to its own hold less than that: the room goes to the documents that go out
  // next. Past twice that, every worker but the front's waits, so the bytes held stay below
  // twice the budget and a piece per worker. (A rule by what each document holds let a large
  // document just after the front wait with its first half megabyte while documents further on
  // filled the room, and let every worker hold half a megabyte past the budget.) The front
  // document never waits: the emitter hands its pieces on as they come.
  // When memory runs out, nothing has changed: the failure goes up to the document's search.
  void Publish(std::size_t index, DocumentBuffer& buffer, std::span<const std::size_t> searched) {
    Slot& slot = SlotOf(index);
    const std::size_t size = buffer.output.size();
    // A copy of just its size (the buffer grew by doubling); the buffer is used again.
    Piece piece{buffer.output, buffer.output_entries};
    std::unique_lock lock(mutex_);
    slot.pieces.push_back(std::move(piece));
    MarkDone(searched);
    buffer.output.clear();
    buffer.output_entries = 0;
    buffer.bytes = 0;
    slot.held += size;
    buffered_bytes_ += size;
    if (index == front_ && emitter_waiting_) done_.notify_one();
    while (!abort_ && !StopRequested(run_.stop_) && index != front_ &&
           buffered_bytes_ >= kMaxBufferedBytes &&
           (buffered_bytes_ >= 2 * kMaxBufferedBytes || HeldThrough(index) >= kMaxBufferedBytes)) {
      ++held_back_;
      drained_.wait_for(lock, tick_);
      --held_back_;
    }
  }

  // The bytes held for the documents from the front to `index`, counted as far as
  // kMaxBufferedBytes; a document further than kNearDocuments from the front counts as holding
  // that much before it.
  std::size_t HeldThrough(std::size_t index) {
    if (index - front_ >= kNearDocuments) return kMaxBufferedBytes;
    std::size_t held = 0;
    for (std::size_t i = front_; i <= index && held < kMaxBufferedBytes; ++i) {
      held += SlotOf(i).Bytes();
    }
    return held;
  }

  Slot& SlotOf(std::size_t index) {
    return *std::launder(reinterpret_cast<Slot*>(slots_[(index - 1) % window_].bytes));
  }

  // A worker may take document next_claim_ now. The front document may always be taken, so the
  // run goes on even when one document alone holds more than the budget.
  bool MayClaim() const {
    if (next_claim_ >= front_ + window_) return false;
    return next_claim_ == front_ || buffered_bytes_ < kMaxBufferedBytes;
  }

  // Every document known is taken, but the walk may still find more.
  bool AwaitingFound() const { return next_claim_ > n_ && walking_; }

  // No more documents will be taken until the emitter hands some out (or ever, after a stop):
  // the emitter must not wait for a full batch.
  bool Stalled() const { return closed_ || found_ || next_claim_ > n_ || !MayClaim(); }

  // Memory running out fails the document it happens in (its entries so far are kept), never
  // the worker: each document taken is marked done, or the emitter would wait for it forever.
  void Work() {
    std::array<std::size_t, kClaimBatch> taken{};
    // Their paths: copied from the walk's queue while the lock is held, or made from the
    // document list after it is let go. Empty when there was no memory for one.
    std::array<std::string, kClaimBatch> paths;
    std::array<bool, kClaimBatch> queued{};
    // What the document being searched keeps; handed to its slot when it kept something.
    std::unique_ptr<DocumentBuffer> buffer;
    ReadScratch scratch;
    std::size_t count = 0;
    // The walk's listings are opened relative to its descriptors and handed to it open: only a
    // worker that shares the walk's table can do them, and the walk asks for them only once
    // one does. Without workers in its table, the walk's own opens no longer wait for theirs,
    // and it is faster alone (6 % on small documents at 15 jobs, measured against workers
    // that listed directories by their paths).
    ListingHelp* help = nullptr;
    if (!TakeOwnDescriptorTable() && help_ != nullptr) {
      help = help_;
      help->Open();
    }
    std::unique_lock lock(mutex_);
    for (;;) {
      // Whether the walk had no listing to give since the state was last looked at.
      bool nothing_to_help = false;
      for (;;) {
        if (walking_) n_ = handed_.load(std::memory_order_acquire);
        if (abort_ || closed_ || found_ ||
            !((next_claim_ <= n_ && !MayClaim()) || AwaitingFound())) {
          break;
        }
        if (help != nullptr && walking_ && !nothing_to_help) {
          // Rather than wait for the walk, help it. The lock is let go meanwhile, so the state
          // is looked at again before a wait: a wake given meanwhile would be lost.
          lock.unlock();
          nothing_to_help = !help->Help();
          lock.lock();
          continue;
        }
        nothing_to_help = false;
        ++idle_workers_;
        waiting_hint_.store(true, std::memory_order_relaxed);
        if (AwaitingFound()) {
          room_.wait_for(lock, kFoundPoll);
        } else {
          room_.wait(lock);
        }
        --idle_workers_;
        waiting_hint_.store(idle_workers_ > 0, std::memory_order_relaxed);
      }
      if (abort_ || closed_ || found_ || next_claim_ > n_) return;
      if (StopRequested(run_.stop_)) {
        closed_ = true;
        lock.unlock();
        done_.notify_all();
        room_.notify_all();
        return;
      }
      // A few documents at once while many are left, one at a time towards the end so the last
      // ones are shared out.
      const std::size_t left = n_ - next_claim_ + 1;
      // (While the walk goes on, more will come: a share of what is there now.)
      const std::size_t want =
          std::clamp<std::size_t>(left / ((walking_ ? 1 : 4) * jobs_ + 1), 1, kClaimBatch);
      std::unique_lock<std::mutex> queue_lock;
      count = 0;
      while (count < want && next_claim_ <= n_ && (count == 0 || MayClaim())) {
        const std::size_t index = next_claim_++;
        if (index > made_ && index <= window_) {
          ::new (static_cast<void*>(slots_[index - 1].bytes)) Slot();
          made_ = index;
        }
        Slot& slot = SlotOf(index);
        slot.done = false;
        slot.buffer.reset();
        slot.pieces.clear();
        slot.held = 0;
        slot.result = {};
        slot.percent.store(0, std::memory_order_relaxed);
        queued[count] = walking_ || index <= handed_on_;
        if (queued[count]) {
          if (!queue_lock.owns_lock()) queue_lock = std::unique_lock(queue_mutex_);
          try {
            while (queue_.front().empty()) queue_.pop_front();
            queue_.front().Pop(paths[count]);
          } catch (const std::bad_alloc&) {
            paths[count].clear();
          }
        }
        taken[count++] = index;
      }
      if (queue_lock.owns_lock()) queue_lock.unlock();
      taken_hint_.store(next_claim_ - 1, std::memory_order_relaxed);
      const std::span<const std::size_t> claimed(taken.data(), count);
      // A wake costs the waker dearly: the emitter wakes one worker, which wakes the next while
      // there is more to take.
      const bool wake_next = idle_workers_ > 0 && next_claim_ <= n_ && MayClaim() &&
                             (!walking_ || next_claim_ + kClaimBatch <= n_);
      lock.unlock();
      if (wake_next) room_.notify_one();

      std::size_t marked = 0;   // claimed documents already marked done
      bool found_here = false;  // end_at_first_result: a document of this batch gave a result
      for (std::size_t k = 0; k < claimed.size(); ++k) {
        const std::size_t index = claimed[k];
        Slot& slot = SlotOf(index);
        if (StopRequested(run_.stop_) || found_here) {
          // Taken, but not begun: it ends as a search that saw the stop at once. After a found
          // result the emitter never reaches it.
          slot.result = {ReadStatus::kStopped, ErrorNumber::kNone};
        } else {
          try {
            if (!queued[k]) run_.documents_.PathInto(index - 1, paths[k]);
            const std::string& path = paths[k];
            if (path.empty()) throw std::bad_alloc();
            if (buffer == nullptr) buffer = std::make_unique<DocumentBuffer>();
            DocumentBuffer& kept = *buffer;
            // A piece may have to wait until this document is at the front: the ones before it
            // are marked done first, or the emitter would wait for them.
            const std::function<void()> on_piece = [&, index, k] {
              Publish(index, kept, claimed.subspan(marked, k - marked));
              marked = k;
            };
            const EntryFormatter* formatter = run_.request_.formatter;
            BufferSink sink(kept, formatter, run_.request_.output_piece, on_piece);
            const ByteProgress on_bytes = [&slot](std::uint32_t counted, std::uint32_t size) {
              slot.percent.store(PercentHalfEven(counted, size), std::memory_order_relaxed);
            };
            KeptEvents events(kept, formatter, run_.request_.output_piece, on_piece);
            slot.result = SearchOne(path, run_.request_, run_.matcher_, sink, run_.stop_, on_bytes,
                                    scratch, events);
          } catch (const std::bad_alloc&) {
            slot.result = {ReadStatus::kFailed, ErrorNumber::kOutOfMemory};
          }
          if (buffer != nullptr && !buffer->Empty()) {
            // What waits for the emitter holds no more than its bytes. (Without the memory for
            // a smaller copy the buffer stays as it is.)
            if (buffer->output.capacity() > buffer->output.size() + 1024) {
              buffer->output.shrink_to_fit();
            }
            slot.buffer = std::move(buffer);
          }
          if (run_.request_.end_at_first_result && slot.buffer != nullptr &&
              slot.buffer->has_result) {
            // Every document before this one is already taken; none after it is needed.
            found_here = true;
            lock.lock();
            found_ = true;
            lock.unlock();
            room_.notify_all();
          }
        }
      }
      // The walk's listings go first: they are what the next documents wait for.
      if (help != nullptr) {
        while (help->Help()) {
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

  // Marks the searched documents `indices` done (the lock held).
  void MarkDone(std::span<const std::size_t> indices) {
    for (const std::size_t index : indices) {
      Slot& slot = SlotOf(index);
      slot.done = true;
      if (slot.buffer != nullptr) buffered_bytes_ += slot.buffer->bytes;
    }
    // Documents complete out of order; completed_ is the end of the run of done ones.
    while (completed_ + 1 < next_claim_ && SlotOf(completed_ + 1).done) ++completed_;
  }

  Run& run_;
  ListingHelp* const help_;  // listings the workers may do for the walk, between documents
  const std::size_t jobs_;
  const std::size_t window_;
  const std::size_t batch_size_;
  // The ring's memory; each slot is made when its first document is taken, so a run over a
  // few documents touches only as much of it as it uses.
  struct SlotStorage {
    alignas(Slot) unsigned char bytes[sizeof(Slot)];
  };
  std::unique_ptr<SlotStorage[]> slots_;
  std::size_t made_ = 0;  // slots made (the first made_ of the ring); guarded by mutex_
  const std::chrono::milliseconds tick_;

  std::mutex mutex_;
  std::condition_variable room_;     // workers: a document may be taken, or the run ends
  std::condition_variable done_;     // emitter: a batch is done at the front, or a stop was seen
  std::condition_variable drained_;  // workers: pieces were handed on, or the front moved
  std::size_t n_;                    // documents that may be taken; guarded by mutex_
  bool walking_;                     // the walk may find more; guarded by mutex_
  std::size_t handed_on_ = 0;  // after the walk: documents whose path is queued; guarded by mutex_
  // While the walk goes on, n_ follows the documents handed on. The walk takes only the
  // queue's own lock (taken after mutex_ by the workers).
  std::atomic<std::size_t> handed_{0};
  std::mutex queue_mutex_;
  // Paths handed on by the walk, not yet taken, in the batches they came in; guarded by
  // queue_mutex_.
  std::deque<PathQueue> queue_;
  std::size_t next_claim_ = 1;  // next document to take; guarded by mutex_
  std::size_t front_ = 1;       // next document to emit; guarded by mutex_
  std::size_t completed_ = 0;   // documents 1..completed_ are all done; guarded by mutex_
  std::size_t wake_at_ = 0;     // the emitter waits for completed_ to reach it; guarded by mutex_
  std::size_t buffered_bytes_ = 0;  // entries of completed documents not taken; guarded by mutex_
  std::size_t idle_workers_ = 0;    // workers waiting in room_; guarded by mutex_
  std::size_t held_back_ = 0;       // workers waiting in drained_; guarded by mutex_
  bool emitter_waiting_ = false;    // guarded by mutex_
  bool closed_ = false;             // a stop was seen: no more documents taken; guarded by mutex_
  bool found_ = false;  // end_at_first_result: a document gave a result; guarded by mutex_
  bool abort_ = false;  // the emitter has ended; guarded by mutex_
  std::atomic<bool> waiting_hint_{false};   // idle_workers_ > 0, for the walk
  std::atomic<std::size_t> taken_hint_{0};  // next_claim_ - 1, for the walk
  std::vector<Output> batch_;               // the emitter's documents on their way out
  std::vector<std::jthread> threads_;       // last member: joined before the rest is destroyed
};

bool Run::SearchParallel(unsigned jobs) {
  std::unique_ptr<Pool> pool;
  try {
    pool = std::make_unique<Pool>(*this, jobs, false);
  } catch (const std::bad_alloc&) {
    return false;  // not even the ring: the documents are searched on this thread
  }
  if (!pool->Start(jobs)) return false;
  pool->Emit();
  return true;
}

void Run::StartDuringWalk() {
  const unsigned jobs = Jobs();
  if (jobs < 2) return;
  if (!request_.search_title) ChooseCandidates();
  std::unique_ptr<Pool> pool;
  try {
    pool = std::make_unique<Pool>(*this, jobs, true);
  } catch (const std::bad_alloc&) {
    return;  // searched after the walk
  }
  if (!pool->Start(jobs)) return;
  walk_pool_ = std::move(pool);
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
  const std::size_t limit =
      std::min({documents_.size(), walk_pool_->Window(), walk_pool_->TakenHint() + kQueueAhead});
  if (limit <= handed_) return;
  try {
    for (std::size_t i = handed_; i < limit; ++i) {
      documents_.PathInto(i, path_scratch_);
      found_batch_.Push(path_scratch_);
    }
    walk_pool_->AddFound(found_batch_, limit - handed_);
  } catch (const std::bad_alloc&) {
    found_batch_ = PathQueue();  // handed on at a later call, or from the list
    return;
  }
  handed_ = limit;
}

bool Run::WorkersWait() const { return walk_pool_ != nullptr && walk_pool_->WorkersWait(); }

void Run::EndWalk() {
  if (listing_help_ != nullptr) listing_help_->Close();
  if (walk_pool_ == nullptr) return;
  HandOverFound();
  walk_pool_->EndWalk(documents_.size());
}

void Run::EmitFromWalkPool() { walk_pool_->Emit(); }

}  // namespace

RunSummary RunSearch(const SearchRequest& request, SearchObserver& observer, const StopFlag& stop) {
  Run run(request, observer, stop);
  return run.Execute();
}

}  // namespace sagasu::engine
