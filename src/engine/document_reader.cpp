#include "engine/document_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <optional>

#include "engine/byte_scan.h"
#include "engine/file_descriptor.h"
#include "engine/line_filter.h"
#include "engine/long_path.h"

namespace sagasu::engine {
namespace {

constexpr unsigned char kLineEnd = 0xFE;

// The byte progress is reported after at least this many counted bytes, and once at the end.
constexpr std::uint32_t kProgressStep = 64 * 1024;
// The first read of a document of unknown size: more than most documents hold.
constexpr std::size_t kFirstRead = 64 * 1024;

// The fields before the text, from the first bytes of the document (`head`, at most the first
// kTextOffset bytes). The lock mark is tested first: a locked document shorter than the size
// field is still locked. The size field stands where TextSizeOffset says; a Ver.6 one always
// lies inside a head long enough to be taken for Ver.6, so only a Ver.5 one can be cut off.
ReadResult ParseFixedFields(std::string_view head, std::uint32_t& size) {
  if (head.size() <= kLockOffset) return {ReadStatus::kFailed, ErrorNumber::kInputPastEnd};
  if (static_cast<unsigned char>(head[kLockOffset]) != kReadableMark) {
    return {ReadStatus::kLocked, ErrorNumber::kNone};
  }
  const std::uint32_t at = TextSizeOffset(head);
  if (head.size() < at + 3) return {ReadStatus::kFailed, ErrorNumber::kInputPastEnd};
  size = TextSize(static_cast<unsigned char>(head[at]), static_cast<unsigned char>(head[at + 1]),
                  static_cast<unsigned char>(head[at + 2]));
  return {ReadStatus::kDone, ErrorNumber::kNone};
}

// A scanner without candidates, for the cutting that visits every line.
const ByteScanner& PlainScanner() {
  static const ByteScanner scanner{std::string_view()};
  return scanner;
}

// The line cutting of the text area, fed chunk by chunk with the bytes that follow offset
// kTextOffset, in file order. Every byte taken counts, 0xFE included; the line-end kind byte
// after a 0xFE is skipped without being counted (also when it is the first byte of the next
// chunk). The stop flag is read before each run of bytes up to the next line end and again at
// every line end, which is observably the same as before every byte: nothing but the visitor can
// change state between two line ends.
//
// Two ways to find the lines, which report the same progress and end the same way:
// - plain: every line is cut (memchr for its 0xFE), kept and tested with the selector. The
//   reference, and the way when every line is wanted.
// - fast: vectorised passes over each run of bytes find the line ends and the selector's
//   candidates. A line without candidates of both kinds cannot hold the keyword, so it is only
//   counted (line number, bytes, progress); only a line with them, or one joined to a short line
//   before it, is kept and tested like a plain line. It visits lines the plain way visits, and
//   every one of those whose filtered text holds the keyword; with a pair (LineSelector::pair,
//   or the pair sets of LineSelector::pair_sets, alike here) it passes over more of the others.
//   With a pair, and with byte values that the sample text has in few blocks
//   (LineSelector::sparse_candidates), blocks without a candidate are counted by a pass that
//   keeps no masks (ScanRun); with byte values that are common, or with pair sets whose hits
//   are (LineSelector::dense_pairs), from the masks of a group of blocks (ScanGroups).
class LineCutter {
 public:
  // `line` holds the line being put together (cleared here): memory the caller may keep from
  // one document to the next.
  LineCutter(std::uint32_t size, const StopFlag& stop, const LineVisitor& visit,
             const ByteProgress& progress, const LineWanted& wanted, std::string& line)
      : size_(size),
        stop_(stop),
        visit_(visit),
        progress_(progress),
        lines_(wanted.lines),
        fast_(wanted.scan == LineWanted::Scan::kFast && !wanted.lines.all()),
        scanner_(fast_ ? wanted.lines.scanner() : PlainScanner()),
        one_set_(scanner_.set(1).empty()),
        count_cold_(scanner_.paired() ? !wanted.lines.dense_pairs()
                                      : wanted.lines.sparse_candidates()),
        pending_(line) {
    pending_.clear();
    ClearHot();
  }

  /// Takes the next bytes of the text area. Returns true while more bytes are wanted; false
  /// once the text size is reached, the visitor ended the document or a stop was seen.
  bool Feed(std::string_view chunk) {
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
      chunk.remove_prefix(!fast_              ? CutLine(chunk.data(), n)
                          : count_cold_       ? ScanRun(chunk.data(), n)
                          : scanner_.paired() ? ScanGroups<true>(chunk.data(), n)
                                              : ScanGroups<false>(chunk.data(), n));
    }
    return state_ == State::kReading && counted_ < size_;
  }

  /// Ends the reading at a failed read: the pending line, cut off, is dropped.
  void Fail() {
    if (state_ == State::kReading) state_ = State::kEnded;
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

  // Blocks counted at most by one CountCold (16 KiB), between two reads of the stop flag.
  static constexpr std::size_t kColdBlocks = 256;
  // Blocks whose masks ScanGroups makes at a time (4 KiB), between two reads of the stop flag.
  static constexpr std::size_t kGroup = ByteScanner::kMaxBlocks;
  static constexpr std::size_t kBlock = ByteScanner::kBlock;
  static constexpr std::size_t kReadPast = ByteScanner::kReadPast;

  // Plain way: the bytes up to the next line end among the `n` at `data` (or all of them when
  // there is none), then that line end. Returns the bytes used.
  std::size_t CutLine(const char* data, std::size_t n) {
    const void* line_end = std::memchr(data, kLineEnd, n);
    if (line_end == nullptr) {
      Keep(data, n);
      counted_ += static_cast<std::uint32_t>(n);
      MaybeReportProgress();
      return n;
    }
    const auto k = static_cast<std::size_t>(static_cast<const char*>(line_end) - data);
    Keep(data, k);
    counted_ += static_cast<std::uint32_t>(k + 1);
    MaybeReportProgress();
    if (!EndLine()) skip_kind_ = true;
    return k + 1;
  }

  // Fast way over the `n` bytes at `data`, all of which count until the text size (kind bytes
  // aside). Returns the bytes used: all `n`, unless the reading ended; a kind byte just past
  // them is left to Feed.
  //
  // While the pending line holds no candidate of the first kind, whole blocks without one are
  // only counted (CountCold); the block with one, and those up to the end of the line it is in,
  // are taken line by line.
  std::size_t ScanRun(const char* data, std::size_t n) {
    const auto* text = reinterpret_cast<const unsigned char*>(data);
    wanted_ = {};           // of bytes read before these
    std::size_t start = 0;  // where the current line's bytes begin (in `pending_` before that)
    std::size_t base = 0;
    while (base < n) {
      if (base > 0 && StopRequested(stop_)) {
        state_ = State::kStopped;
        return base;
      }
      // Whole blocks with the bytes after them that the scanner may read.
      const std::size_t whole = n - base >= kReadPast ? (n - base - kReadPast) / kBlock : 0;
      std::size_t line_by_line = 1;  // blocks to take line by line from `base`
      std::size_t max_cold = hot_first_ ? 0 : std::min(whole, kColdBlocks);
      if (progress_ && max_cold > 0) {
        // A run ends before the bytes that bring the next progress report, so that none falls
        // in it: every line end before `quiet_end` leaves the count short of it.
        const std::size_t quiet_end = start + (reported_ + kProgressStep - counted_) - 1;
        max_cold = quiet_end > base ? std::min(max_cold, (quiet_end - base) / kBlock) : 0;
      }
      // The masks of the block the counting stopped at, made to look at its candidates: the
      // same as the line by line way makes there.
      std::size_t scanned_at = n;
      BlockMasks scanned;
      if (max_cold > 0) {
        ColdBlocks cold = scanner_.CountCold(text + base, max_cold, start > base);
        // A block whose candidates all lie in whole lines the selector does not want is
        // counted as well, and the counting goes on after it.
        while (cold.blocks < max_cold) {
          const std::size_t at = base + cold.blocks * kBlock;
          BlockMasks& block = scanned;
          if (!CandidatesUnwanted(text, at, std::max(start, base), n, block)) {
            scanned_at = at;
            break;
          }
          const ColdBlocks after = scanner_.CountCold(text + at + kBlock, max_cold - cold.blocks - 1,
                                                      (block.line_ends >> 63) != 0);
          cold.blocks += 1 + after.blocks;
          cold.line_ends += block.line_end_count + after.line_ends;
          cold.kind_ends += after.kind_ends;
        }
        if (cold.blocks > 0) {
          const std::optional<std::size_t> passed = PassCold(text, base, cold, start);
          if (passed) {
            // The rest of them from the block `start` is in: that one line by line.
            base += *passed * kBlock;
            if (*passed == cold.blocks) continue;
          } else {
            line_by_line = cold.blocks;
          }
        }
      }
      // Line by line, a block at a time (a hot stretch is mostly short, and a block scanned
      // beyond it would be scanned again by CountCold): `line_by_line` blocks at least, then on
      // while the blocks hold candidates of the first kind or the pending line does.
      while (base < n) {
        const bool whole_block = base + kBlock + kReadPast <= n;
        BlockMasks block;
        if (base == scanned_at) {
          block = scanned;
        } else if (whole_block) {
          scanner_.ScanBlocks(text + base, 1, &block);
        } else {
          block = scanner_.ScanPartial(text + base, std::min(n - base, kBlock));
        }
        // A whole block without candidates, after the pending line ended: counted again.
        if (whole_block && line_by_line == 0 && !hot_first_ && block.first == 0) break;
        if (const std::size_t used = TakeLines(data, base, block, start); used != 0) return used;
        base += kBlock;
        if (line_by_line > 0) --line_by_line;
        if (base < n && StopRequested(stop_)) {
          state_ = State::kStopped;
          return base;
        }
      }
    }
    return EndRun(data, n, start);
  }

  // Whether every candidate of the first kind in the whole block at `at` (its masks into
  // `block`) lies in a line that the selector does not want, a line that ends and begins in
  // text[from, n) and stands on its own: at least 3 bytes long, after a line of at least 3 bytes
  // (so neither is joined with another). The line ends around it are looked for in the bytes
  // near the candidate only. Then no line in the block is wanted for its candidates, and the
  // block can be counted like one without them: it holds no two line ends side by side and
  // none at its first byte, whose line ends are all counted as they are.
  bool CandidatesUnwanted(const unsigned char* text, std::size_t at, std::size_t from,
                          std::size_t n, BlockMasks& block) {
    constexpr std::size_t kNear = 512;
    scanner_.ScanBlocks(text + at, 1, &block);
    const std::uint64_t ends = block.line_ends;
    if ((ends & (ends << 1 | 1)) != 0) return false;
    std::size_t checked_end = 0;  // the end of the last line found not wanted
    for (std::uint64_t hits = block.first; hits != 0; hits &= hits - 1) {
      const std::size_t p = at + static_cast<std::size_t>(std::countr_zero(hits));
      if (p < checked_end) continue;
      if (p < from + 6) return false;  // no room for the line end and the line before
      const std::size_t back = p - from > kNear ? p - kNear : from;
      // The line ends right before and after the candidate, in [back, p) and from p on: from
      // the block's mask where they are in the block (most lines are short), else searched for.
      const std::size_t i = p - at;
      std::uint64_t below = ends & ((std::uint64_t{1} << i) - 1);
      if (back > at) below &= ~std::uint64_t{0} << (back - at);
      std::size_t q = 0;
      if (below != 0) {
        q = at + static_cast<std::size_t>(63 - std::countl_zero(below));
      } else {
        const void* before = back < at ? ::memrchr(text + back, kLineEnd, at - back) : nullptr;
        if (before == nullptr) return false;
        q = static_cast<std::size_t>(static_cast<const unsigned char*>(before) - text);
      }
      const std::uint64_t above = ends >> i;
      std::size_t e = 0;
      if (above != 0) {
        e = p + static_cast<std::size_t>(std::countr_zero(above));
      } else {
        const std::size_t limit = std::min(n, p + kNear);
        const void* after = std::memchr(text + at + kBlock, kLineEnd, limit - (at + kBlock));
        if (after == nullptr) return false;
        e = static_cast<std::size_t>(static_cast<const unsigned char*>(after) - text);
      }
      // q ends a line (no 0xFE right before it is its line end), of at least 3 bytes; the
      // candidate is no kind byte, and its line has at least 3 bytes.
      if (q < from + 4 || p < q + 2 || e - (q + 2) <= 2) return false;
      for (std::size_t k = 1; k <= 4; ++k) {
        if (text[q - k] == kLineEnd) return false;
      }
      const std::string_view line(reinterpret_cast<const char*>(text) + q + 2, e - q - 2);
      if (lines_.Wants(line)) {
        // The line is cut when the block is taken line by line: it is not tested again.
        wanted_ = line;
        return false;
      }
      checked_end = e;
    }
    return true;
  }

  // The end of a fast run over all `n` bytes: the pending line's bytes from `start` are kept and
  // counted, or the kind byte of the last line end, past them, is left to Feed. Returns `n`.
  std::size_t EndRun(const char* data, std::size_t n, std::size_t start) {
    if (start < n) {
      Keep(data + start, n - start);
      counted_ += static_cast<std::uint32_t>(n - start);
      MaybeReportProgress();
    } else if (start > n) {
      skip_kind_ = true;  // the kind byte of the last line end lies just past these bytes
    }
    return n;
  }

  // Fast way with candidates of the first kind that are byte values (no pair), or the hits of
  // pair sets that are common (`kPaired`): the masks of a group of blocks at a time, runs of
  // blocks without a candidate counted from the masks (PassBlocks), the rest taken line by
  // line. Where candidates are common, this keeps no counting pass apart from the masks. With
  // `kPaired`, the whole blocks are those with the bytes after them that the scanner reads.
  // Same contract as ScanRun.
  template <bool kPaired>
  std::size_t ScanGroups(const char* data, std::size_t n) {
    const auto* text = reinterpret_cast<const unsigned char*>(data);
    BlockMasks masks[kGroup];
    std::size_t start = 0;  // where the current line's bytes begin (in `pending_` before that)
    for (std::size_t base = 0; base < n;) {
      if (base > 0 && StopRequested(stop_)) {
        state_ = State::kStopped;
        return base;
      }
      std::size_t blocks = std::min((n - base) / kBlock, kGroup);
      if constexpr (kPaired) {
        if (blocks > 0 && base + blocks * kBlock + kReadPast > n) --blocks;
      }
      std::uint64_t first_blocks = 0;  // the blocks with a byte of the first set
      if (blocks > 0) {
        first_blocks = scanner_.ScanBlocks(text + base, blocks, masks);
      } else {
        masks[0] = scanner_.ScanPartial(text + base, n - base);
        first_blocks = masks[0].first != 0 ? 1 : 0;
        blocks = 1;
      }
      std::size_t pass_end = 0;   // blocks before it are not tried as a run again
      std::size_t lines_end = 0;  // blocks before it are taken line by line
      for (std::size_t b = 0; b < blocks; ++b) {
        if (!hot_first_ && masks[b].first == 0 && b >= lines_end) {
          // The blocks from here without a byte of the first set: counted all at once if they
          // can be, else one by one.
          std::size_t run = 1;
          if (b >= pass_end) {
            const std::uint64_t later = first_blocks >> b;  // bit 0 is clear
            run = later == 0 ? blocks - b : static_cast<std::size_t>(std::countr_zero(later));
            pass_end = b + run;
          }
          if (const std::optional<std::size_t> done =
                  PassBlocks(masks + b, run, base + b * kBlock, start)) {
            if (*done == run) {
              // The line that goes on: from the block of `start` on.
              for (std::size_t k = std::max(b, (start - base) / kBlock); k < b + run; ++k) {
                NoteCandidates(masks[k], BitsOf(base + k * kBlock, start, base + (k + 1) * kBlock));
              }
              b += run - 1;
              continue;
            }
            // The short lines after the last line counted, and the line after them: line by
            // line from the block `start` is in to the end of the run.
            lines_end = b + run;
            b += *done;
          }
        }
        const std::size_t used = TakeLines(data, base + b * kBlock, masks[b], start);
        if (used != 0) return used;
      }
      base += blocks * kBlock;
    }
    return EndRun(data, n, start);
  }

  // `run` blocks from `at` without a byte of the first set, while the pending line has none
  // either: no line that ends in them can be wanted, so none of them needs to be cut. Their
  // lines up to the last line end that ends a line longer than 2 bytes (so that nothing before
  // it is joined with a later line) are counted all at once, and `start` moves past it. Returns
  // the blocks before the one `start` is then in: those are done; the short lines after it are
  // taken line by line from that block on. Returns nothing, and counts nothing, when they hold
  // no line end, when every line that ends in them is short or when a progress report falls
  // in them: they are taken line by line. A 0xFE right after a line end is its kind byte: where
  // 0xFE bytes stand side by side, LineEndsOf tells the line ends among them. Short lines before
  // the last one counted are joined with the next as always, but since none of those lines is
  // tested, only their count and their bytes matter.
  std::optional<std::size_t> PassBlocks(const BlockMasks* masks, std::size_t run, std::size_t at,
                                        std::size_t& start) {
    std::uint64_t line_ends[kGroup];  // of each block
    std::uint32_t count = 0;
    std::uint64_t carry = 0;  // byte 63 of the block before ended a line
    for (std::size_t k = 0; k < run; ++k) {
      std::uint64_t ends = masks[k].line_ends;
      // The first blocks may begin before `start`: their line ends before it are not counted
      // again, and `start` begins a line (a 0xFE there ends one).
      if (start > at + k * kBlock) {
        const std::size_t skip = start - at - k * kBlock;
        ends &= skip >= kBlock ? 0 : ~std::uint64_t{0} << skip;
      }
      if ((ends & (ends << 1 | carry)) != 0) {
        ends = LineEndsOf(ends, carry != 0);
        count += BitCount(ends);
      } else {
        count += ends != masks[k].line_ends ? BitCount(ends) : masks[k].line_end_count;
      }
      carry = ends >> 63;
      line_ends[k] = ends;
    }
    if (count == 0) return std::nullopt;
    const auto top = [](std::uint64_t ends) {
      return static_cast<std::size_t>(63 - std::countl_zero(ends));
    };
    // From the last line end back to the last one that ends a line longer than 2 bytes.
    std::size_t block = run - 1;
    while (line_ends[block] == 0) --block;
    std::uint64_t below = line_ends[block];  // the line ends of `block` up to `last`
    std::size_t last = at + block * kBlock + top(below);
    std::uint32_t lines = count;  // the line ends up to `last`
    for (;;) {
      below &= ~(std::uint64_t{1} << top(below));
      while (below == 0 && block > 0) below = line_ends[--block];
      // The bytes of the line: from the kind byte after the line end before it, or from
      // `start` with the pending bytes.
      const std::size_t previous = lines > 1 ? at + block * kBlock + top(below) : 0;
      const std::size_t length = lines > 1 ? last - previous - 2 : last - start + pending_.size();
      if (length > 2) break;
      if (lines == 1) return std::nullopt;
      last = previous;
      --lines;
    }
    // Every byte from `start` up to that line end counts, but the kind bytes in between.
    const auto counted = static_cast<std::uint32_t>(last + 1 - start) - (lines - 1);
    if (progress_ && counted_ + counted - reported_ >= kProgressStep) return std::nullopt;
    counted_ += counted;
    line_ = static_cast<int>(
        std::min<std::uint32_t>(static_cast<std::uint32_t>(line_) + lines, kMaxLineNumber));
    start = last + 2;
    ClearLine();
    return std::min(run, (start - at) / kBlock);
  }

  // The lines that end in the block at `at`, one by one, and the candidate bytes of the line
  // that goes on past it. Returns the bytes used when the reading ends here, else 0.
  [[gnu::always_inline]] std::size_t TakeLines(const char* data, std::size_t at,
                                               const BlockMasks& block, std::size_t& start) {
    std::uint64_t ends = block.line_ends;
    while (ends != 0) {
      const std::size_t end = at + static_cast<std::size_t>(std::countr_zero(ends));
      ends &= ends - 1;
      if (end < start) continue;  // the kind byte of the line before
      NoteCandidates(block, BitsOf(at, start, end));
      if (EndScannedLine(data + start, end - start)) return end + 1;
      start = end + 2;
    }
    NoteCandidates(block, BitsOf(at, start, at + kBlock));
    return 0;
  }

  // The last line end in text[from, to), or `to` when there is none; `from` begins a line (it
  // is no kind byte), and with `to_ends_line` text[to] is a line end. A 0xFE right after a line
  // end is its kind byte: of a run of 0xFE bytes from the first that is no kind byte, every
  // other one ends a line. Each byte is looked at about once over the calls that go back from
  // one line end to the one before.
  static std::size_t LastLineEnd(const unsigned char* text, std::size_t from, std::size_t to,
                                 bool to_ends_line) {
    if (from >= to) return to;
    // Right before a line end, a 0xFE is the kind byte of the line end before it.
    if (to_ends_line && text[to - 1] == kLineEnd) return to - 2;
    const void* found = ::memrchr(text + from, kLineEnd, to - from);
    if (found == nullptr) return to;
    const auto last = static_cast<std::size_t>(static_cast<const unsigned char*>(found) - text);
    std::size_t first = last;  // of the run of 0xFE bytes that ends at `last`
    while (first > from && text[first - 1] == kLineEnd) --first;
    return (last - first) % 2 == 0 ? last : last - 1;
  }

  // The `cold` blocks from `at`, without a candidate of the first kind, while the pending line
  // has none either: no line that ends in them can be wanted, so none of them needs to be cut.
  // Their lines up to the last line end that ends a line longer than 2 bytes (so that nothing
  // before it is joined with a later line) are counted all at once, and `start` moves past it.
  // Returns the blocks before the one `start` is then in: those are done; the rest are taken
  // from that block on. Returns nothing, and counts nothing, when a progress report falls in
  // them or when the first line to end may be longer than the cap: they are taken line by line.
  // A 0xFE right after a line end is its kind byte, not a line end (CountCold counts those
  // apart, LastLineEnd passes over them). Short lines before the last one counted are joined
  // with the next as always, but since none of those lines is tested, only their count and
  // their bytes matter.
  std::optional<std::size_t> PassCold(const unsigned char* text, std::size_t at,
                                      const ColdBlocks& cold, std::size_t& start) {
    const std::size_t end = at + cold.blocks * kBlock;
    const std::size_t from = std::max(start, at);
    const std::uint32_t line_ends = cold.line_ends - cold.kind_ends;
    if (line_ends == 0) {
      // The pending line goes on through them.
      NoteSecond(text, from, end);
      return cold.blocks;
    }
    // The first line end, looked for only when needed, and once.
    std::optional<std::size_t> first_end;
    const auto first_line_end = [&] {
      if (!first_end) {
        first_end = static_cast<std::size_t>(
            static_cast<const unsigned char*>(std::memchr(text + from, kLineEnd, end - from)) -
            text);
      }
      return *first_end;
    };
    if (line_length_ + (end - start) > kMaxLineBytes &&
        line_length_ + (first_line_end() - start) > kMaxLineBytes) {
      return std::nullopt;
    }
    // The last line end that ends a line longer than 2 bytes, and the line ends up to it.
    std::size_t last = LastLineEnd(text, from, end, false);
    std::uint32_t lines = line_ends;
    for (;;) {
      const std::size_t previous = lines > 1 ? LastLineEnd(text, from, last, true) : last;
      // The bytes of the line: from the kind byte after the line end before it, or from `start`
      // with the pending bytes.
      const std::size_t length = lines > 1 ? last - previous - 2 : last - start + pending_.size();
      if (length > 2) break;
      if (lines == 1) {
        // Only short lines end here: the blocks before the first of them hold the pending line.
        const std::size_t done = (first_line_end() - at) / kBlock;
        NoteSecond(text, from, at + done * kBlock);
        return done;
      }
      last = previous;
      --lines;
    }
    // Every byte from `start` up to that line end counts, but the kind bytes in between.
    const auto counted = static_cast<std::uint32_t>(last + 1 - start) - (lines - 1);
    if (progress_ && counted_ + counted - reported_ >= kProgressStep) return std::nullopt;
    counted_ += counted;
    line_ = static_cast<int>(
        std::min<std::uint32_t>(static_cast<std::uint32_t>(line_) + lines, kMaxLineNumber));
    start = last + 2;
    ClearLine();
    if (lines < line_ends) return (start - at) / kBlock;
    NoteSecond(text, start, end);
    return cold.blocks;
  }

  // Notes whether text[from, to), part of the pending line, holds a byte of the second set.
  void NoteSecond(const unsigned char* text, std::size_t from, std::size_t to) {
    if (hot_second_ || from >= to) return;
    for (const char b : scanner_.set(1)) {
      if (std::memchr(text + from, static_cast<unsigned char>(b), to - from) != nullptr) {
        hot_second_ = true;
        return;
      }
    }
  }

  // Notes the candidate bytes of `block` at the positions of `bits` as part of the pending line.
  void NoteCandidates(const BlockMasks& block, std::uint64_t bits) {
    hot_first_ = hot_first_ || (block.first & bits) != 0;
    hot_second_ = hot_second_ || (block.second & bits) != 0;
  }

  void ClearHot() {
    hot_first_ = false;
    hot_second_ = one_set_;
  }

  // Bits of the block at `at` for the positions [from, to), both clamped to the block.
  static std::uint64_t BitsOf(std::size_t at, std::size_t from, std::size_t to) {
    from = std::max(from, at);
    to = std::min(to, at + kBlock);
    if (from >= to) return 0;
    const std::size_t width = to - from;
    const std::uint64_t bits =
        width == kBlock ? ~std::uint64_t{0} : (std::uint64_t{1} << width) - 1;
    return bits << (from - at);
  }

  // A line end found by the scan, after the `k` bytes at `data`. Returns true when the reading
  // ends here.
  bool EndScannedLine(const char* data, std::size_t k) {
    if (pending_.empty() && k > 2) {
      const bool hot = (hot_first_ || k > kMaxLineBytes) && hot_second_;
      ClearHot();
      counted_ += static_cast<std::uint32_t>(k + 1);
      MaybeReportProgress();
      if (line_ < kMaxLineNumber) ++line_;
      // A line that cannot be wanted: counted, never copied.
      if (!hot) return false;
      // A whole line in the read buffer is tested and visited where it stands, as the plain
      // way would keep it (up to the cap).
      if (StopRequested(stop_)) {
        state_ = State::kStopped;
        return true;
      }
      const std::string_view line(data, std::min(k, kMaxLineBytes));
      const bool wanted =
          (line.data() == wanted_.data() && line.size() == wanted_.size()) || lines_.Wants(line);
      if (wanted && Visit(line_, line)) {
        state_ = State::kEnded;
        return true;
      }
      return false;
    }
    Keep(data, k);
    counted_ += static_cast<std::uint32_t>(k + 1);
    MaybeReportProgress();
    return EndLine();
  }

  // The line end after the pending line, whose bytes are kept and counted: the line number goes
  // up and the line is tested. A pending line of 2 bytes or fewer is neither tested nor emptied:
  // it is joined with the next line and tested under that line's number. Returns true when the
  // reading ends here.
  bool EndLine() {
    if (line_ < kMaxLineNumber) ++line_;
    if (StopRequested(stop_)) {
      state_ = State::kStopped;
      return true;
    }
    if (pending_.size() > 2) {
      if (Wanted() && Visit(line_)) {
        state_ = State::kEnded;
        return true;
      }
      ClearLine();
    }
    return false;
  }

  // The pending line is one the visitor wants. The fast way tests only lines with candidates of
  // both kinds, and every line longer than the cap: the filter sees such a line cut short, and
  // a pair's condition at its last bytes is not the one the scan found there.
  bool Wanted() const {
    return (!fast_ || ((hot_first_ || line_length_ > kMaxLineBytes) && hot_second_)) &&
           lines_.Wants(pending_);
  }

  void ClearLine() {
    pending_.clear();
    line_length_ = 0;
    ClearHot();
  }

  // Memory running out here (or in the visitor) fails the document: a line cut short or an
  // entry left out would go unsaid.
  void Keep(const char* data, std::size_t n) {
    line_length_ += n;
    if (pending_.size() >= kMaxLineBytes || n == 0) return;
    pending_.append(data, std::min(n, kMaxLineBytes - pending_.size()));
  }

  // Hands the pending line (or `line`) on; true when the visitor ends the document.
  bool Visit(int line_number) { return Visit(line_number, pending_); }
  bool Visit(int line_number, std::string_view line) { return visit_(line_number, line); }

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
  const LineSelector& lines_;
  const bool fast_;
  const ByteScanner& scanner_;  // the selector's own; one without candidates when !fast_
  const bool one_set_;  // the selector gave one set of candidates
  // Fast way: ScanRun, not ScanGroups (with a pair or pair sets whose hits are not common, or
  // with byte values that are rare).
  const bool count_cold_;
  // Fast way: the pending line holds a byte of the first / of the second set of candidates.
  bool hot_first_ = false;
  bool hot_second_ = false;
  State state_ = State::kReading;
  std::uint32_t counted_ = 0;
  std::uint32_t reported_ = 0;
  int line_ = 0;
  bool skip_kind_ = false;
  std::string& pending_;
  std::uint64_t line_length_ = 0;  // the pending line's bytes, those past the cap included
  // A whole line of the bytes ScanRun takes that CandidatesUnwanted found the selector wants.
  std::string_view wanted_;
};

// Opens a document for reading and gives its size (none when the caller knows the file to be
// regular: FileReading::regular). Only regular files are documents: O_NONBLOCK keeps the open
// of a FIFO from waiting for a writer, and the type is checked on the open descriptor. The flag
// is left on: reads of a regular file never wait anyway. Symbolic links are followed (a
// document may be a link to a file).
// A path longer than PATH_MAX (a document deep in a tree) is opened a stretch at a time.
ReadResult OpenDocument(const std::string& path, const FileReading& reading, int& fd_out,
                        std::optional<std::uint64_t>& size_out) {
  const int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  fd_out = reading.scratch != nullptr ? reading.scratch->opener.Open(path, flags)
                                      : OpenAtAnyLength(path, flags);
  if (fd_out < 0) return {ReadStatus::kFailed, ErrorFromErrno(errno)};
  size_out.reset();
  if (reading.regular) return {ReadStatus::kDone, ErrorNumber::kNone};
  struct stat st {};
  if (::fstat(fd_out, &st) != 0) return {ReadStatus::kFailed, ErrorFromErrno(errno)};
  if (S_ISDIR(st.st_mode)) return {ReadStatus::kFailed, ErrorFromErrno(EISDIR)};
  if (!S_ISREG(st.st_mode)) return {ReadStatus::kFailed, ErrorNumber::kPathFileAccess};
  size_out = static_cast<std::uint64_t>(st.st_size);
  return {ReadStatus::kDone, ErrorNumber::kNone};
}

// One read of at most `reading.chunk` bytes, retried on EINTR. Returns the byte count, 0 at the
// end of the file, -1 on error.
ssize_t ReadSome(int fd, char* buffer, std::size_t n, const FileReading& reading) {
  n = std::min(n, std::max<std::size_t>(reading.chunk, 1));
  for (;;) {
    const ssize_t got =
        reading.read != nullptr ? reading.read(fd, buffer, n) : ::read(fd, buffer, n);
    if (got >= 0 || errno != EINTR) return got;
  }
}

// Reads until at least `want` bytes are in (or the file ends), asking for up to `capacity` bytes
// at a time. Returns the count, or -1 (errno set) on error.
ssize_t ReadAtLeast(int fd, char* buffer, std::size_t want, std::size_t capacity,
                    const FileReading& reading) {
  std::size_t have = 0;
  while (have < want) {
    const ssize_t got = ReadSome(fd, buffer + have, capacity - have, reading);
    if (got < 0) return -1;
    if (got == 0) break;
    have += static_cast<std::size_t>(got);
  }
  return static_cast<ssize_t>(have);
}

ReadResult ReadOpenFile(int fd, std::optional<std::uint64_t> file_size, const StopFlag& stop,
                        const LineVisitor& visit, const ByteProgress& progress,
                        const LineWanted& wanted, const FileReading& reading) {
  // A small document gets a buffer of its own size: most documents are read in one go. Of a
  // document of unknown size, the first read asks for what most documents hold.
  const std::size_t chunk = std::max<std::size_t>(reading.chunk, kTextOffset);
  const std::size_t capacity = static_cast<std::size_t>(
      file_size ? std::clamp<std::uint64_t>(*file_size, kTextOffset, chunk) : chunk);
  const std::size_t first_read = file_size ? capacity : std::min(capacity, kFirstRead);
  std::unique_ptr<char[]> own_buffer;
  std::string own_line;
  ReadScratch* const scratch = reading.scratch;
  if (scratch != nullptr && scratch->capacity < capacity) {
    scratch->buffer.reset();
    scratch->capacity = 0;
    scratch->buffer = std::make_unique_for_overwrite<char[]>(capacity);
    scratch->capacity = capacity;
  } else if (scratch == nullptr) {
    own_buffer = std::make_unique_for_overwrite<char[]>(capacity);
  }
  const std::unique_ptr<char[]>& buffer = scratch != nullptr ? scratch->buffer : own_buffer;
  // The first read takes the fixed fields and, for most documents, the whole text with them.
  const ssize_t got = ReadAtLeast(fd, buffer.get(), kTextOffset, first_read, reading);
  if (got < 0) return {ReadStatus::kFailed, ErrorFromErrno(errno)};
  const auto have = static_cast<std::size_t>(got);
  const std::string_view first(buffer.get(), have);
  std::uint32_t size = 0;
  const ReadResult fixed = ParseFixedFields(first.substr(0, kTextOffset), size);
  if (fixed.status != ReadStatus::kDone) return fixed;

  LineCutter cutter(size, stop, visit, progress, wanted,
                    scratch != nullptr ? scratch->line : own_line);
  bool more = cutter.Feed(have > kTextOffset ? first.substr(kTextOffset) : std::string_view());
  if (have < kTextOffset) more = false;  // the file ended before the text
  std::uint64_t total = have;
  // Once the bytes the file had when it was opened are in, one more read would only say so.
  while (more && (file_size.value_or(0) == 0 || total < *file_size)) {
    const ssize_t bytes_read = ReadSome(fd, buffer.get(), capacity, reading);
    if (bytes_read < 0) {
      // A read error inside the text (a bad sector, a lost network file system) fails the
      // document: its text is not whole, and saying nothing would pass it off as searched.
      const int error = errno;
      cutter.Fail();
      cutter.Finish();
      return {ReadStatus::kFailed, ErrorFromErrno(error)};
    }
    if (bytes_read == 0) break;
    total += static_cast<std::uint64_t>(bytes_read);
    more = cutter.Feed(std::string_view(buffer.get(), static_cast<std::size_t>(bytes_read)));
  }
  return {cutter.Finish(), ErrorNumber::kNone};
}

}  // namespace

std::uint32_t TextSizeOffset(std::string_view head) {
  if (head.size() < kSizeCopyOffset + 4) return kSizeOffset;
  if (static_cast<unsigned char>(head[kVersionOffset]) == kVer5Version) return kSizeOffset;
  const std::string_view copy = head.substr(kSizeCopyOffset, 4);
  if (copy == std::string_view("\0\0\0\0", 4)) return kSizeOffset;
  const bool ver6_agrees = head.substr(kVer6SizeOffset, 4) == copy;
  const bool ver5_agrees = head.substr(kSizeOffset, 4) == copy;
  return ver6_agrees && !ver5_agrees ? kVer6SizeOffset : kSizeOffset;
}

ReadResult ReadDocumentLines(std::string_view document, const StopFlag& stop,
                             const LineVisitor& visit, const ByteProgress& progress,
                             const LineWanted& wanted) {
  try {
    std::uint32_t size = 0;
    const ReadResult fixed = ParseFixedFields(document.substr(0, kTextOffset), size);
    if (fixed.status != ReadStatus::kDone) return fixed;
    std::string line;
    LineCutter cutter(size, stop, visit, progress, wanted, line);
    if (document.size() > kTextOffset) cutter.Feed(document.substr(kTextOffset));
    return {cutter.Finish(), ErrorNumber::kNone};
  } catch (const std::bad_alloc&) {
    return {ReadStatus::kFailed, ErrorNumber::kOutOfMemory};
  }
}

ReadResult ReadDocumentFileLines(const std::string& path, const StopFlag& stop,
                                 const LineVisitor& visit, const ByteProgress& progress,
                                 const LineWanted& wanted, const FileReading& reading) {
  try {
    int fd = -1;
    std::optional<std::uint64_t> file_size;
    const ReadResult opened = OpenDocument(path, reading, fd, file_size);
    const FileDescriptor file(fd);
    if (opened.status != ReadStatus::kDone) return opened;
    return ReadOpenFile(file.get(), file_size, stop, visit, progress, wanted, reading);
  } catch (const std::bad_alloc&) {
    return {ReadStatus::kFailed, ErrorNumber::kOutOfMemory};
  }
}

ReadResult SearchLinesWith(const LineSource& source, std::string_view path,
                           const KeywordMatcher& matcher, DocumentOptions options,
                           ResultSink& sink, const StopFlag& stop) {
  try {
    // Held by the visitor through one reference: a std::function keeps a callable of two
    // pointers or less without allocating (this is made for every document).
    struct Matching {
      DocumentMatch match;
      const StopFlag& stop;
      std::string plain;  // reused for every line of the document
    } matching{DocumentMatch(matcher, options, path, sink), stop, {}};
    const ReadResult result = source(
        [&matching](int line_number, std::string_view raw_line) {
          FilterLineTextInto(raw_line, matching.stop, matching.plain);
          return matching.match.MatchLine(line_number, matching.plain);
        },
        LineWanted{matcher.lines(), LineWanted::Scan::kFast});
    if (result.status == ReadStatus::kLocked) matching.match.ReportLocked();
    return result;
  } catch (const std::bad_alloc&) {
    return {ReadStatus::kFailed, ErrorNumber::kOutOfMemory};
  }
}

ReadResult SearchDocument(const std::string& path, const KeywordMatcher& matcher,
                          DocumentOptions options, ResultSink& sink, const StopFlag& stop,
                          const ByteProgress& progress, const FileReading& reading) {
  // One reference, as in SearchLinesWith.
  const struct {
    const std::string& path;
    const StopFlag& stop;
    const ByteProgress& progress;
    const FileReading& reading;
  } file{path, stop, progress, reading};
  return SearchLinesWith(
      [&file](const LineVisitor& visit, const LineWanted& wanted) {
        return ReadDocumentFileLines(file.path, file.stop, visit, file.progress, wanted,
                                     file.reading);
      },
      path, matcher, options, sink, stop);
}

std::size_t SampleTextBytes(const std::string& path, std::size_t max, TextSample& sample) {
  int fd = -1;
  std::optional<std::uint64_t> file_size;
  const ReadResult opened = OpenDocument(path, FileReading{}, fd, file_size);
  const FileDescriptor file(fd);
  if (opened.status != ReadStatus::kDone || file_size.value_or(0) <= kTextOffset) return 0;
  char buffer[16 * 1024];
  std::size_t counted = 0;
  auto offset = static_cast<off_t>(kTextOffset);
  while (counted < max) {
    const ssize_t got = ::pread(file.get(), buffer, std::min(sizeof buffer, max - counted), offset);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    sample.Add(std::string_view(buffer, static_cast<std::size_t>(got)));
    counted += static_cast<std::size_t>(got);
    offset += got;
  }
  return counted;
}

ReadResult SearchDocumentTitle(const std::string& path, const KeywordMatcher& matcher,
                               ResultSink& sink, const FileReading& reading) {
  try {
    int fd = -1;
    std::optional<std::uint64_t> file_size;
    const ReadResult opened = OpenDocument(path, reading, fd, file_size);
    const FileDescriptor file(fd);
    if (opened.status != ReadStatus::kDone) return opened;
    char head[kTitleOffset + kTitleLength];
    const ssize_t got = ReadAtLeast(file.get(), head, sizeof head, sizeof head, FileReading{});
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
