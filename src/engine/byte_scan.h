#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sagasu::engine {

/// Where the line ends (0xFE) and the bytes of two candidate sets stand in 64 bytes of text: bit
/// i of a mask is set when byte i is one of them. Plain data: `BlockMasks{}` is all clear, a
/// default-made one holds nothing yet (arrays of them are filled by the scan without being
/// cleared first).
struct BlockMasks {
  std::uint64_t line_ends;
  std::uint64_t first;           // bytes of the first set
  std::uint64_t second;          // bytes of the second set
  std::uint32_t line_end_count;  // bits set in line_ends
};

/// What CountCold found at the start of some text: whole blocks without a byte of the first set.
struct ColdBlocks {
  std::size_t blocks = 0;       // the whole blocks before the first one with a byte of the first set
  std::uint32_t line_ends = 0;  // 0xFE bytes in them
  /// Of those 0xFE bytes, the ones that are the kind byte of a line end right before them (as
  /// LineEndsOf tells them apart): line_ends - kind_ends of them end lines. Some are exactly
  /// when two 0xFE stand side by side in the blocks (or one right after a line end before them).
  std::uint32_t kind_ends = 0;
};

/// The number of bits set in `x`. Written out: without a processor option the compiler makes
/// std::popcount a call into its support library.
constexpr std::uint32_t BitCount(std::uint64_t x) {
  x -= (x >> 1) & 0x5555555555555555u;
  x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
  return static_cast<std::uint32_t>((x * 0x0101010101010101u) >> 56);
}
static_assert(BitCount(0) == 0 && BitCount(~std::uint64_t{0}) == 64 && BitCount(0x8001) == 2);

/// The 0xFE bytes among `fe` (bit i for byte i of a block) that end a line, when the byte before
/// the block ends one (`after_line_end`) or not. The byte after a line end is its kind byte, 0xFE
/// or not, and is skipped: of a run of 0xFE bytes side by side, the first that is no kind byte
/// ends a line and every other one after it. Used only where 0xFE bytes stand side by side; the
/// others all end lines.
constexpr std::uint64_t LineEndsOf(std::uint64_t fe, bool after_line_end) {
  constexpr std::uint64_t kEven = 0x5555555555555555u;
  const std::uint64_t f = after_line_end ? fe & ~std::uint64_t{1} : fe;
  // The first byte of each run; adding it to the run clears the run's bits (and only them).
  const std::uint64_t starts = f & ~(f << 1);
  const std::uint64_t even_runs = f & ~(f + (starts & kEven));
  const std::uint64_t odd_runs = f & ~(f + (starts & ~kEven));
  return (even_runs & kEven) | (odd_runs & ~kEven);
}
static_assert(LineEndsOf(0b111, false) == 0b101 && LineEndsOf(0b111, true) == 0b010 &&
              LineEndsOf(0b1101, false) == 0b0101 && LineEndsOf(0b1, true) == 0 &&
              LineEndsOf(std::uint64_t{3} << 62, false) == std::uint64_t{1} << 62);

/// Whether a 0x1F followed by `b1` and then `b2` (0xFE for a byte past the text) begins one of
/// the records that write held-back bytes ahead of later ones, also when a short line is joined
/// to the next: b1 is a line end, or b2 is 0x07, 0x09 or a line end. The part of a pair's
/// condition that needs no lead (see ByteScanner).
constexpr bool HeldBackRecord(unsigned char b1, unsigned char b2) {
  return b1 == 0xFE || b2 == 0x07 || b2 == 0x09 || b2 == 0xFE;
}

/// Two adjacent bytes of a keyword, the first of which the line filter never writes: where a
/// filtered line holds them side by side, the raw line holds `lead` followed by `next`, by a
/// line end or by a byte that starts one of the filter's actions, unless the line has a 0x1F
/// record that puts held-back bytes before later ones (see ByteScanner).
struct BytePair {
  unsigned char lead;
  unsigned char next;
};

/// Pairs of bytes at one place of every occurrence of a keyword whose characters have several
/// forms (a width-folded one, where no BytePair is in every occurrence): a byte of `leads`
/// followed by a byte of `nexts`, each combination a BytePair (its lead written by no code and
/// no code byte, its next byte written by no code after text). Where a filtered line holds one
/// of them side by side, the raw line holds a lead followed by a byte of `nexts`, by a line end
/// or by a byte that starts one of the filter's actions, unless the line has a 0x1F record that
/// puts held-back bytes before later ones. Each set: distinct bytes, 1 to kMax of them.
struct PairSets {
  static constexpr std::size_t kMax = 4;
  std::string leads;
  std::string nexts;

  bool HasLead(unsigned char b) const { return Has(leads, b); }
  bool HasNext(unsigned char b) const { return Has(nexts, b); }

 private:
  static bool Has(std::string_view set, unsigned char b) {
    for (const char c : set) {
      if (static_cast<unsigned char>(c) == b) return true;
    }
    return false;
  }
};

/// The hits of a pair's condition among `hits` (bit i for position i of the block at `block`,
/// of which the 2 bytes after the block may be read) that cannot make the pair in a line's
/// filtered text, though the lead is followed by a line end or a code (not the next byte):
/// - the lead followed by a 0x00 code whose fill bytes (at most ten zeros) end before a line end
///   in a byte other than the pair's next byte: that byte is written right after the lead;
/// - the lead followed by a line end, with none of the 3 bytes before it a line end: it ends a
///   line of 3 bytes or more, which is not joined with the next line.
/// Only the bytes of the block and the 2 after it are looked at: a hit whose proof needs others
/// stays. Any thread.
std::uint64_t PassedOverPairHits(const BytePair& pair, const unsigned char* block,
                                 std::uint64_t hits);
/// The same for pair sets: a hit is passed over when it is passed over for the lead there and
/// each of the next bytes (the byte after the 0x00 fill is none of them).
std::uint64_t PassedOverPairHits(const PairSets& pairs, const unsigned char* block,
                                 std::uint64_t hits);

/// One vectorised pass over text that finds the line ends and the candidates of two kinds
/// together, 64 bytes per block. The widest vector unit of the processor is chosen once, when the
/// scanner is made (AVX2 when the processor has it, else SSE2 on x86-64, NEON on arm64, plain C++
/// elsewhere); every choice gives the same masks. Immutable; any thread.
///
/// The candidates of the second kind are a small set of byte values. Those of the first kind are
/// also a set of byte values, or, with a pair (where the unit can: AVX2 and plain C++), the
/// positions i where
/// - byte i is the pair's lead and byte i+1 its next byte, 0xFD or above (line ends among them)
///   or 0x1F or below (every byte that starts an action of the line filter is one of those), or
/// - byte i is 0x1F, and byte i+1 is 0xFE or byte i+2 is 0x07, 0x09 or 0xFE (the records that
///   write held-back bytes ahead of later ones, also when a short line is joined to the next),
/// but for the positions of the first sort that PassedOverPairHits passes over. With pair sets
/// (PairSets) instead of a pair, the same with a lead of the sets followed by one of their next
/// bytes, on a path of its own: the scans with one pair are not slowed by them. The last of the
/// bytes of ScanPartial is followed by no byte of the text, so a lead there is always a hit.
/// With a pair or pair sets, the scans of whole blocks read the 2 bytes after the last block,
/// which the caller must have.
class ByteScanner {
 public:
  static constexpr std::size_t kBlock = 64;
  static constexpr std::size_t kMaxCandidates = 8;
  /// Bytes after the blocks that the whole-block scans may read.
  static constexpr std::size_t kReadPast = 2;

  /// Each set: at most kMaxCandidates byte values (more are ignored); either may be empty. With
  /// `pair`, the first kind is the pair's condition where the unit has it; `first` elsewhere.
  explicit ByteScanner(std::string_view first, std::string_view second = {},
                       std::optional<BytePair> pair = {});
  /// The same with pair sets in place of the pair. Sets that are empty or hold more than
  /// PairSets::kMax distinct bytes are not taken: the first kind is then `first` everywhere.
  ByteScanner(std::string_view first, std::string_view second, const PairSets& pairs);

  static constexpr std::size_t kMaxBlocks = 64;

  /// Masks of `blocks` whole blocks (at most kMaxBlocks) from `text` into `out[0..blocks)`.
  /// Returns the blocks that hold a candidate of the first kind: bit b for block b.
  std::uint64_t ScanBlocks(const unsigned char* text, std::size_t blocks, BlockMasks* out) const {
    return scan_(*this, text, blocks, out);
  }

  /// The whole blocks from `text` (at most `max_blocks`) before the first one that holds a
  /// candidate of the first kind, with their line ends counted; no masks are kept, so this is
  /// the cheap way over text where those candidates are rare. With `skip_first`, byte 0 is not
  /// looked at as a line end (it is the kind byte of a line end just before `text`); without
  /// it, byte 0 is taken to begin a line (so a 0xFE there ends one).
  ColdBlocks CountCold(const unsigned char* text, std::size_t max_blocks, bool skip_first) const {
    return cold_(*this, text, max_blocks, skip_first);
  }

  /// Masks of the `n` bytes at `text` (n <= kBlock); bits from n on are clear. Bytes past `n`
  /// are taken for line ends, so a pair's condition holds at a lead that ends the bytes.
  BlockMasks ScanPartial(const unsigned char* text, std::size_t n) const;

  /// The pair whose condition gives the first kind, when this unit uses it.
  const std::optional<BytePair>& pair() const { return pair_; }
  /// The pair sets whose condition gives the first kind, when this unit uses them (their bytes
  /// distinct, in the order given).
  const std::optional<PairSets>& pair_sets() const { return pair_sets_; }
  /// The first kind is a pair's condition (of pair() or of pair_sets()), not a set of bytes.
  bool paired() const { return pair_.has_value() || pair_sets_.has_value(); }

  /// The name of the vector unit in use ("avx2", "sse2", "neon" or "scalar").
  std::string_view unit() const { return unit_; }

  /// A scanner that uses plain C++ whatever the processor (tests compare it with the others).
  static ByteScanner Scalar(std::string_view first, std::string_view second = {},
                            std::optional<BytePair> pair = {});
  static ByteScanner Scalar(std::string_view first, std::string_view second, const PairSets& pairs);
  /// The vector units this processor can use, widest first, "scalar" last.
  static std::vector<std::string_view> Units();
  /// A scanner that uses `unit` (one of Units()), so tests can check every one of them.
  static ByteScanner WithUnit(std::string_view unit, std::string_view first,
                              std::string_view second = {}, std::optional<BytePair> pair = {});
  static ByteScanner WithUnit(std::string_view unit, std::string_view first,
                              std::string_view second, const PairSets& pairs);

  /// The byte values of set `s` (0 or 1).
  std::string_view set(int s) const { return sets_[s]; }
  /// The masks of one byte: bit 0 for the first set, bit 1 for the second.
  unsigned SetsOf(unsigned char b) const { return table_[b]; }

 private:
  using ScanFn = std::uint64_t (*)(const ByteScanner&, const unsigned char*, std::size_t,
                                   BlockMasks*);

  using ColdFn = ColdBlocks (*)(const ByteScanner&, const unsigned char*, std::size_t, bool);

  ByteScanner(std::string_view first, std::string_view second, std::optional<BytePair> pair,
              std::optional<PairSets> pairs, std::string_view unit);

  std::string sets_[2];
  std::array<unsigned char, 256> table_{};
  std::optional<BytePair> pair_;
  std::optional<PairSets> pair_sets_;
  ScanFn scan_ = nullptr;
  ColdFn cold_ = nullptr;
  std::string_view unit_;
};

}  // namespace sagasu::engine
