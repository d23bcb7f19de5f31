#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/byte_scan.h"

namespace sagasu::engine {

/// How often each byte value occurs in a sample of document text.
using ByteCounts = std::array<std::uint64_t, 256>;

/// A sample of the text of a run's documents: how often each byte occurs, and the bytes
/// themselves (for what byte counts cannot tell: which bytes stand side by side).
struct TextSample {
  ByteCounts counts{};
  std::string text;

  /// Takes `bytes` into the counts and the text.
  void Add(std::string_view bytes) {
    for (const char b : bytes) ++counts[static_cast<unsigned char>(b)];
    text.append(bytes);
  }
};

/// Which raw lines of a document may give a filtered text (FilterLineText) that holds a keyword.
/// The filter's output is made of bytes of its input and of bytes that a few codes write: spaces
/// (0x12, 0x1E, 0x1F and 0xFD records), CR LF (0x1E and 0x1F records), the ruled-line characters
/// and "|", "-", "+" (0xFD), the digits of a count (a 0x1E record with 0x03 leaves them and only
/// a 0x1F record writes them out; digits other than 0 also need the 0xFF before the count) and
/// "このファイルは表示できません" (0x01 followed by 0x30 and 0x0A). So a line can hold the keyword
/// only if each of the keyword's bytes is in the line or can be written by codes that are in the
/// line; every other line is passed over without being filtered. Immutable; any thread.
class LineSelector {
  // The codes that may write bytes of their own.
  static constexpr std::size_t kCodeCount = 9;

 public:
  /// Every line.
  LineSelector() = default;
  /// One selector of every line, for defaults.
  static const LineSelector& Every();
  /// The lines that may hold `keyword` (every line for an empty keyword). The candidate bytes
  /// and the pair are chosen by how often they occur in `sample` (text of the run's documents)
  /// or, without one, by a rough guess for Japanese text. The choice changes only the speed,
  /// never which lines are wanted.
  explicit LineSelector(std::string_view keyword, const TextSample* sample = nullptr);
  /// The lines that may hold `keyword` with its widths folded (FoldWidth, as KeywordMatcher's
  /// kFoldWidth mode matches it; every line for an empty keyword). A folded occurrence is made
  /// of one form (FoldedForms) of each of the keyword's characters, so a line is wanted when,
  /// for each character, every byte of one of its forms is in the line or can be written by
  /// codes that are in the line. The candidate sets hold, for a character, one byte of each of
  /// its forms (with the codes that may write it), chosen for the least common set in `sample`
  /// of at most ByteScanner::kMaxCandidates bytes; the pair is two bytes that stand side by
  /// side in every form of the keyword, and without one, the pair sets are the bytes that stand
  /// at one place of the forms (pair_sets). Without such a set for any character, every line.
  static LineSelector FoldedWidth(std::string_view keyword, const TextSample* sample = nullptr);

  /// True when every line is wanted.
  bool all() const { return all_; }

  /// The exact test on one raw line (without its 0xFE).
  bool Wants(std::string_view line) const;

  /// Two small sets of bytes such that every wanted line holds a byte of each (both empty when
  /// all(); the second empty when the keyword has one distinct byte, or one distinct folded
  /// character): a line without a byte of either set need not be looked at. Chosen once, for
  /// bytes expected to be rare in documents.
  const std::string& candidates() const { return candidates_[0]; }
  const std::string& second_candidates() const { return candidates_[1]; }
  /// Two adjacent bytes of the keyword (of every folded occurrence of it, for FoldedWidth), the
  /// first of which no code writes and which is no code byte itself (0x20-0xFC), the second of
  /// which no code writes after text, the rarest such one chosen that meets its condition least
  /// often in the sample (without one, the one with the rarest first byte): every line whose
  /// filtered text holds the keyword meets the pair's condition (BytePair) somewhere, followed
  /// by line ends. None when all() or when no such pair is in the keyword.
  const std::optional<BytePair>& pair() const { return pair_; }
  /// Without a pair, for FoldedWidth: the pair sets of one place of the keyword where every
  /// folded occurrence holds a byte of the first set followed by one of the second (PairSets):
  /// where two characters meet, the last bytes of the forms of the one and the first bytes of
  /// the forms of the next; or two places side by side in every form of a character. Every
  /// lead and every next byte meets what pair() must meet, so every line whose filtered text
  /// holds the keyword meets the condition of the sets (that of BytePair, with a lead of the
  /// sets and one of their next bytes) somewhere, followed by line ends. The sets that meet
  /// their condition least often in the sample are chosen (without one, those with the rarest
  /// leads). None when pair() is there, when all(), or when no such sets are in the keyword.
  const std::optional<PairSets>& pair_sets() const { return pair_sets_; }
  /// With pair sets: the sample's lines that meet their condition and hold a byte of the
  /// second set are common (more than one per kDensePairBytes of sample text), as where the
  /// keyword itself is. Most stretches of blocks then hold a hit, and the fast scan makes the
  /// masks of a group of blocks at a time, as for byte values, rather than counting the blocks
  /// without one by a pass of their own that stops at each hit. Only the speed depends on it.
  /// False without a sample, and always with pair().
  bool dense_pairs() const { return dense_pairs_; }
  static constexpr std::size_t kDensePairBytes = 2048;
  /// The scanner for these candidates and this pair, made once: a run has many documents.
  const ByteScanner& scanner() const { return scanner_; }
  /// Without a pair or pair sets: the sample text has candidates of the first kind in fewer
  /// than one of its blocks in kSparseShare (of its first kSparseSample bytes, at least
  /// kSparseSampleBlocks blocks of ByteScanner::kBlock bytes). The fast scan then counts the
  /// blocks without one in one pass that keeps no masks (ByteScanner::CountCold), as it does
  /// with a pair, rather than from the masks of groups of blocks, made for candidates that are
  /// common. Only the speed depends on it. False without a sample, with a pair or pair sets,
  /// and where the vector unit is not AVX2 (the others make the masks for that pass too).
  bool sparse_candidates() const { return sparse_candidates_; }
  static constexpr std::size_t kSparseShare = 16;
  static constexpr std::size_t kSparseSample = 64 * 1024;
  static constexpr std::size_t kSparseSampleBlocks = 64;

 private:
  // One character of the keyword: the byte strings any one of which stands for it in a
  // filtered text that holds the keyword (for an exact keyword, one distinct byte).
  using Forms = std::vector<std::string>;

  // Chooses the tests, the candidates and the pair for a keyword of `chars` (distinct, in the
  // keyword's order) whose occurrences all hold the bytes of each pair of `adjacent` side by
  // side (in the keyword's order), and a byte of the leads of each of `adjacent_sets` followed
  // by one of its next bytes. With `test_pairs`, the bytes side by side in a form are tested
  // too (PairsMet), and for each of `junctions`, the pairs any one of which stands where two
  // characters of the keyword meet.
  void Choose(const std::vector<Forms>& chars, const std::vector<BytePair>& adjacent,
              const std::vector<PairSets>& adjacent_sets, bool test_pairs,
              const std::vector<std::vector<BytePair>>& junctions, const TextSample* sample);
  // The bit of the pair test of `pair`, added when it is new; 0 when the pair cannot be tested
  // (its first byte is a code byte) or when there are 64 tests already.
  std::uint64_t PairBit(BytePair pair);
  // The pair tests `line` meets (bit i for pair_tests_[i]): the pair's condition (BytePair)
  // holds somewhere in the line followed by line ends, a 0x1F record may put bytes side by side
  // that are apart in the line, or codes in the line (`present`: its presence bits) may write a
  // byte of the pair.
  std::uint64_t PairsMet(std::string_view line, std::uint64_t present) const;
  // Whether `line`, with the presence bits `present`, meets the needs, the forms, the pair
  // tests and the junctions of every character.
  bool Met(std::string_view line, std::uint64_t present) const;
  // The test without forms to choose from and pair tests, with vector compares (the line at
  // least kVector bytes long): the bytes of the needs, rarest first; the codes that may write
  // them only once a need's own byte is found missing.
  bool NeedsMet(std::string_view line) const;

  // One distinct byte of the keyword: its own presence bit, and the sets of code bits of which
  // at least one must be all present for a code to write it.
  struct Need {
    std::uint64_t self = 0;
    std::vector<std::uint64_t> writers;
  };
  // One form of a character: the needs of its bytes (bit j for needs_[j]) and the pair tests of
  // the bytes side by side in it (bit i for pair_tests_[i]).
  struct Form {
    std::uint64_t needs = 0;
    std::uint64_t pairs = 0;
  };
  // Two bytes that stand side by side in the filtered text, and the sets of code bits of which
  // one, all present, may write one of them where the test cannot tell: the first byte
  // anywhere, the second right after text.
  struct PairTest {
    BytePair pair{};
    std::vector<std::uint64_t> writers;
  };

  bool all_ = true;
  std::array<std::uint64_t, 256> bits_{};  // presence bits each byte value sets
  std::vector<Need> needs_;
  // The characters of more than one form: for each, its forms, one of which must be met. The
  // needs and the pair tests of the other characters must all be.
  std::vector<std::vector<Form>> alternatives_;
  std::uint64_t required_ = 0;        // the needs of the characters of one form
  std::uint64_t required_pairs_ = 0;  // the pair tests of the characters of one form
  std::vector<PairTest> pair_tests_;
  std::array<std::uint64_t, 256> pair_leads_{};  // the pair tests whose first byte is this one
  // The pair tests whose condition a first byte followed by this byte meets: those whose second
  // byte it is, and all of them for a byte that starts an action of the filter.
  std::array<std::uint64_t, 256> pair_after_{};
  // Where two characters meet: the pair tests one of which must be met.
  std::vector<std::uint64_t> junctions_;
  std::string raw_only_;      // the bytes no code writes that every wanted line holds, rarest first
  bool any_writers_ = false;  // some byte of the keyword may be written by a code
  // Without forms to choose from and pair tests, the test with vector compares (NeedsMet): the
  // bytes of the needs, rarest first, with the need of each, and the codes that may write them;
  // only for at most kMaxProbes needs (else vector_needs_ is false and every byte of a line is
  // looked up in bits_).
  static constexpr std::size_t kMaxProbes = 16;
  static constexpr std::size_t kVector = 16;  // the shortest line NeedsMet takes
  std::array<unsigned char, kMaxProbes> probes_{};
  std::array<std::uint8_t, kMaxProbes> probe_need_{};
  std::size_t probe_count_ = 0;
  std::array<unsigned char, kCodeCount> codes_{};
  std::size_t code_count_ = 0;
  bool vector_needs_ = false;
  std::string candidates_[2];
  std::optional<BytePair> pair_;
  std::optional<PairSets> pair_sets_;
  bool dense_pairs_ = false;
  bool sparse_candidates_ = false;  // see sparse_candidates()
  ByteScanner scanner_{std::string_view()};
};

}  // namespace sagasu::engine
