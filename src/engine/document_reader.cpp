#include "engine/document_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>

#include "engine/line_filter.h"

namespace sagasu::engine {
namespace {

constexpr unsigned char kLineEnd = 0xFE;

// The byte progress is reported after at least this many counted bytes, and once at the end.
constexpr std::uint32_t kProgressStep = 64 * 1024;

// How much of the start of the text is looked at to choose the required byte to track.
constexpr std::size_t kSample = 4 * 1024;

// Size of one read from a document file.
constexpr std::size_t kReadChunk = 64 * 1024;

// The fields before the text, from the first bytes of the document (`head`, at most the first
// kTextOffset bytes). The lock mark is tested first: a locked document shorter than the size
// field is still locked.
ReadResult ParseFixedFields(std::string_view head, std::uint32_t& size) {
  if (head.size() <= kLockOffset) return {ReadStatus::kFailed, ErrorNumber::kInputPastEnd};
  if (static_cast<unsigned char>(head[kLockOffset]) != kReadableMark) {
    return {ReadStatus::kLocked, ErrorNumber::kNone};
  }
  if (head.size() < kSizeOffset + 3) return {ReadStatus::kFailed, ErrorNumber::kInputPastEnd};
  size = TextSize(static_cast<unsigned char>(head[kSizeOffset]),
                  static_cast<unsigned char>(head[kSizeOffset + 1]),
                  static_cast<unsigned char>(head[kSizeOffset + 2]));
  return {ReadStatus::kDone, ErrorNumber::kNone};
}

// The line cutting of the text area, fed chunk by chunk with the bytes that follow offset
// kTextOffset, in file order. Every byte taken counts, 0xFE included; the line-end kind byte
// after a 0xFE is skipped without being counted (also when it is the first byte of the next
// chunk). The stop flag is read before each run of bytes up to the next line end and again at
// every line end, which is observably the same as before every byte: nothing but the visitor can
// change state between two line ends.
class LineCutter {
 public:
  LineCutter(std::uint32_t size, const StopFlag& stop, const LineVisitor& visit,
             const ByteProgress& progress, const LineWanted& wanted)
      : size_(size),
        stop_(stop),
        visit_(visit),
        progress_(progress),
        others_(wanted.bytes),
        or_code_byte_(wanted.or_code_byte && !wanted.bytes.empty()) {
    if (!others_.empty()) {
      hint_ = static_cast<unsigned char>(others_.front());
      others_.erase(0, 1);
    }
  }

  /// Tracks the rarest of the required bytes in `sample` (the start of the text) while cutting
  /// lines; the others are looked for only in lines that hold it. How often a byte occurs
  /// depends on the document's vocabulary far more than on any fixed table.
  void ChooseTrackedByte(std::string_view sample) {
    if (hint_ == kVisitAll || others_.empty()) return;
    std::size_t counts[256] = {};
    for (const char c : sample) ++counts[static_cast<unsigned char>(c)];
    for (char& other : others_) {
      const auto b = static_cast<unsigned char>(other);
      if (counts[b] < counts[hint_]) {
        other = static_cast<char>(hint_);
        hint_ = b;
      }
    }
  }

  /// Takes the next bytes of the text area. Returns true while more bytes are wanted; false
  /// once the text size is reached, the visitor ended the document or a stop was seen.
  bool Feed(std::string_view chunk) {
    chunk_end_ = chunk.data() + chunk.size();
    hint_next_ = nullptr;
    while (state_ == State::kReading && counted_ < size_) {
      if (chunk.empty()) return true;
      if (skip_kind_) {
        chunk.remove_prefix(1);
        skip_kind_ = false;
        continue;
      }
      if (StopRequested(stop_)) {
        state_ = State::kStopped;
        return false;
      }
      const std::size_t n = std::min<std::size_t>(chunk.size(), size_ - counted_);
      const void* line_end = std::memchr(chunk.data(), kLineEnd, n);
      if (line_end == nullptr) {
        pending_has_hint_ = pending_has_hint_ || HasHint(chunk.data(), chunk.data() + n);
        pending_has_code_ = pending_has_code_ || HasCode(chunk.substr(0, n));
        Keep(chunk.substr(0, n));
        counted_ += static_cast<std::uint32_t>(n);
        chunk.remove_prefix(n);
        MaybeReportProgress();
        continue;
      }
      const auto k = static_cast<std::size_t>(static_cast<const char*>(line_end) - chunk.data());
      pending_has_hint_ = pending_has_hint_ || HasHint(chunk.data(), chunk.data() + k);
      pending_has_code_ = pending_has_code_ || HasCode(chunk.substr(0, k));
      // A line that will be tested but cannot hold the keyword is not copied at all.
      const bool pass_over = !pending_has_hint_ && !pending_has_code_ && pending_.size() + k > 2;
      if (!pass_over) Keep(chunk.substr(0, k));
      counted_ += static_cast<std::uint32_t>(k + 1);
      chunk.remove_prefix(k + 1);
      MaybeReportProgress();
      if (line_ < kMaxLineNumber) ++line_;
      if (StopRequested(stop_)) {
        state_ = State::kStopped;
        return false;
      }
      // A pending line of 2 bytes or fewer is neither tested nor emptied: it is joined with the
      // next line and tested under that line's number.
      if (pass_over) {
        pending_.clear();
      } else if (pending_.size() > 2) {
        if (Wanted() && Visit(line_)) {
          state_ = State::kEnded;
          return false;
        }
        pending_.clear();
        pending_has_hint_ = false;
        pending_has_code_ = false;
      }
      skip_kind_ = true;
    }
    return state_ == State::kReading && counted_ < size_;
  }

  /// Ends the reading (text size reached, end of the file, or Feed said so). The last line of
  /// the text is tested even without a final 0xFE: a pending line longer than 2 bytes gets the
  /// next line number. A stop still drops it.
  ReadStatus Finish() {
    if (state_ == State::kReading) {
      state_ = State::kEnded;
      if (pending_.size() > 2) {
        if (StopRequested(stop_)) {
          state_ = State::kStopped;
        } else if (Wanted()) {
          Visit(line_ < kMaxLineNumber ? line_ + 1 : kMaxLineNumber);
        }
      }
    }
    if (progress_ && size_ > 0) progress_(counted_, size_);
    return state_ == State::kStopped ? ReadStatus::kStopped : ReadStatus::kDone;
  }

 private:
  enum class State { kReading, kEnded, kStopped };

  // True when [from, to) of the current chunk holds the byte that lines must hold to be visited
  // (always true when every line is visited). `hint_next_` remembers the next such byte, so the
  // chunk is scanned for it once, not once per line.
  bool HasHint(const char* from, const char* to) {
    if (hint_ == kVisitAll) return true;
    if (hint_next_ == nullptr || hint_next_ < from) {
      const void* found = std::memchr(from, hint_, static_cast<std::size_t>(chunk_end_ - from));
      hint_next_ = found != nullptr ? static_cast<const char*>(found) : chunk_end_;
    }
    return hint_next_ < to;
  }

  // True when the pending line holds every required byte besides the tracked one.
  bool HoldsOthers() const {
    for (const char b : others_) {
      if (std::memchr(pending_.data(), b, pending_.size()) == nullptr) return false;
    }
    return true;
  }

  // True when `bytes` hold a code byte, as far as that matters.
  bool HasCode(std::string_view bytes) const { return or_code_byte_ && HasCodeByte(bytes); }

  // The pending line is one the visitor wants.
  bool Wanted() const { return (pending_has_hint_ && HoldsOthers()) || pending_has_code_; }

  void Keep(std::string_view bytes) {
    if (pending_.size() >= kMaxLineBytes || bytes.empty()) return;
    try {
      pending_.append(bytes.substr(0, kMaxLineBytes - pending_.size()));
    } catch (const std::bad_alloc&) {
      // A failing step of the reading loop is skipped; the loop goes on.
    }
  }

  // Hands the pending line on; true when the visitor ends the document.
  bool Visit(int line_number) {
    try {
      return visit_(line_number, pending_);
    } catch (const std::bad_alloc&) {
      return false;  // the line is skipped, like any failing step of the reading loop
    }
  }

  void MaybeReportProgress() {
    if (progress_ && counted_ - reported_ >= kProgressStep) {
      reported_ = counted_;
      progress_(counted_, size_);
    }
  }

  const std::uint32_t size_;
  const StopFlag& stop_;
  const LineVisitor& visit_;
  const ByteProgress& progress_;
  static constexpr int kVisitAll = -1;
  int hint_ = kVisitAll;     // the required byte tracked through the chunks
  std::string others_;       // the other required bytes
  const bool or_code_byte_;  // a line with a code byte is wanted whatever bytes it holds
  bool pending_has_code_ = false;
  const char* chunk_end_ = nullptr;
  const char* hint_next_ = nullptr;
  bool pending_has_hint_ = false;
  State state_ = State::kReading;
  std::uint32_t counted_ = 0;
  std::uint32_t reported_ = 0;
  int line_ = 0;
  bool skip_kind_ = false;
  std::string pending_;
};

// Owns a file descriptor; closes it on every way out.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Opens a document for reading. Only regular files are documents: O_NONBLOCK keeps the open of
// a FIFO from waiting for a writer, and the type is checked on the open descriptor. Symbolic
// links are followed (a document may be a link to a file).
ReadResult OpenDocument(const std::string& path, int& fd_out) {
  fd_out = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd_out < 0) return {ReadStatus::kFailed, ErrorFromErrno(errno)};
  struct stat st {};
  if (::fstat(fd_out, &st) != 0) return {ReadStatus::kFailed, ErrorFromErrno(errno)};
  if (S_ISDIR(st.st_mode)) return {ReadStatus::kFailed, ErrorFromErrno(EISDIR)};
  if (!S_ISREG(st.st_mode)) return {ReadStatus::kFailed, ErrorNumber::kPathFileAccess};
  const int flags = ::fcntl(fd_out, F_GETFL);
  if (flags >= 0) ::fcntl(fd_out, F_SETFL, flags & ~O_NONBLOCK);
  return {ReadStatus::kDone, ErrorNumber::kNone};
}

// read() that retries on EINTR. Returns the byte count, 0 at the end of the file, -1 on error.
ssize_t ReadSome(int fd, char* buffer, std::size_t n) {
  for (;;) {
    const ssize_t got = ::read(fd, buffer, n);
    if (got >= 0 || errno != EINTR) return got;
  }
}

// Reads until at least `want` bytes are in (or the file ends), asking for up to `capacity` bytes
// at a time. Returns the count, or -1 (errno set) on error.
ssize_t ReadAtLeast(int fd, char* buffer, std::size_t want, std::size_t capacity) {
  std::size_t have = 0;
  while (have < want) {
    const ssize_t got = ReadSome(fd, buffer + have, capacity - have);
    if (got < 0) return -1;
    if (got == 0) break;
    have += static_cast<std::size_t>(got);
  }
  return static_cast<ssize_t>(have);
}

ReadResult ReadOpenFile(int fd, const StopFlag& stop, const LineVisitor& visit,
                        const ByteProgress& progress, const LineWanted& wanted) {
  static_assert(kReadChunk > kTextOffset);
  const auto buffer = std::make_unique_for_overwrite<char[]>(kReadChunk);
  // The first read takes the fixed fields and, for most documents, the whole text with them.
  const ssize_t got = ReadAtLeast(fd, buffer.get(), kTextOffset, kReadChunk);
  if (got < 0) return {ReadStatus::kFailed, ErrorFromErrno(errno)};
  const auto have = static_cast<std::size_t>(got);
  const std::string_view first(buffer.get(), have);
  std::uint32_t size = 0;
  const ReadResult fixed = ParseFixedFields(first.substr(0, kTextOffset), size);
  if (fixed.status != ReadStatus::kDone) return fixed;

  LineCutter cutter(size, stop, visit, progress, wanted);
  if (have > kTextOffset) {
    cutter.ChooseTrackedByte(first.substr(kTextOffset, std::min<std::size_t>(kSample, size)));
  }
  bool more = cutter.Feed(have > kTextOffset ? first.substr(kTextOffset) : std::string_view());
  if (have < kTextOffset) more = false;  // the file ended before the text
  while (more) {
    // A read error inside the text ends it like the end of the file: the step is skipped, and
    // every later step would fail the same way.
    const ssize_t chunk = ReadSome(fd, buffer.get(), kReadChunk);
    if (chunk <= 0) break;
    more = cutter.Feed(std::string_view(buffer.get(), static_cast<std::size_t>(chunk)));
  }
  return {cutter.Finish(), ErrorNumber::kNone};
}

}  // namespace

std::string RequiredRawBytes(std::string_view keyword) {
  std::string bytes;
  for (const char c : keyword) {
    if (bytes.size() == 4) break;
    if (FilterMayProduce(static_cast<unsigned char>(c))) continue;
    if (bytes.find(c) == std::string::npos) bytes.push_back(c);
  }
  return bytes;
}

LineWanted LinesThatMayHold(std::string_view keyword) {
  LineWanted wanted{RequiredRawBytes(keyword), false};
  if (!wanted.bytes.empty()) return wanted;
  // Every byte may be made by the filter, but only from a code: a line without one comes back
  // as it is, so there the keyword's bytes must be in the line.
  for (const char c : keyword) {
    if (wanted.bytes.size() == 4) break;
    if (wanted.bytes.find(c) == std::string::npos) wanted.bytes.push_back(c);
  }
  wanted.or_code_byte = true;
  return wanted;
}

ReadResult ReadDocumentLines(std::string_view document, const StopFlag& stop,
                             const LineVisitor& visit, const ByteProgress& progress,
                             const LineWanted& wanted) {
  try {
    std::uint32_t size = 0;
    const ReadResult fixed = ParseFixedFields(document.substr(0, kTextOffset), size);
    if (fixed.status != ReadStatus::kDone) return fixed;
    LineCutter cutter(size, stop, visit, progress, wanted);
    if (document.size() > kTextOffset) {
      cutter.ChooseTrackedByte(document.substr(kTextOffset, std::min<std::size_t>(kSample, size)));
    }
    if (document.size() > kTextOffset) cutter.Feed(document.substr(kTextOffset));
    return {cutter.Finish(), ErrorNumber::kNone};
  } catch (const std::bad_alloc&) {
    return {ReadStatus::kFailed, ErrorNumber::kOutOfMemory};
  }
}

ReadResult ReadDocumentFileLines(const std::string& path, const StopFlag& stop,
                                 const LineVisitor& visit, const ByteProgress& progress,
                                 const LineWanted& wanted) {
  try {
    int fd = -1;
    const ReadResult opened = OpenDocument(path, fd);
    const FileDescriptor file(fd);
    if (opened.status != ReadStatus::kDone) return opened;
    return ReadOpenFile(file.get(), stop, visit, progress, wanted);
  } catch (const std::bad_alloc&) {
    return {ReadStatus::kFailed, ErrorNumber::kOutOfMemory};
  }
}

ReadResult SearchDocument(const std::string& path, const KeywordMatcher& matcher,
                          DocumentOptions options, ResultSink& sink, const StopFlag& stop,
                          const ByteProgress& progress) {
  try {
    DocumentMatch match(matcher, options, path, sink);
    std::string plain;  // reused for every line of the document
    const ReadResult result = ReadDocumentFileLines(
        path, stop,
        [&](int line_number, std::string_view raw_line) {
          FilterLineTextInto(raw_line, stop, plain);
          return match.MatchLine(line_number, plain);
        },
        progress, LinesThatMayHold(matcher.keyword()));
    if (result.status == ReadStatus::kLocked) match.ReportLocked();
    return result;
  } catch (const std::bad_alloc&) {
    return {ReadStatus::kFailed, ErrorNumber::kOutOfMemory};
  }
}

ReadResult SearchDocumentTitle(const std::string& path, const KeywordMatcher& matcher,
                               ResultSink& sink) {
  try {
    int fd = -1;
    const ReadResult opened = OpenDocument(path, fd);
    const FileDescriptor file(fd);
    if (opened.status != ReadStatus::kDone) return opened;
    char head[kTitleOffset + kTitleLength];
    const ssize_t got = ReadAtLeast(file.get(), head, sizeof head, sizeof head);
    if (got < 0) return {ReadStatus::kFailed, ErrorFromErrno(errno)};
    if (static_cast<std::size_t>(got) < sizeof head) {
      return {ReadStatus::kFailed, ErrorNumber::kInputPastEnd};
    }
    MatchTitle(matcher, path, std::string_view(head + kTitleOffset, kTitleLength), sink);
    return {ReadStatus::kDone, ErrorNumber::kNone};
  } catch (const std::bad_alloc&) {
    return {ReadStatus::kFailed, ErrorNumber::kOutOfMemory};
  }
}

}  // namespace sagasu::engine
