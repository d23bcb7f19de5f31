// The fast line scan against the plain per-line cutting, the byte scanner's vector units against
// plain C++, and the line selector's rule against the full filter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "engine/byte_scan.h"
#include "engine/document_reader.h"
#include "engine/keyword_matcher.h"
#include "engine/line_filter.h"
#include "engine/line_select.h"
#include "fixtures/fast_visits.h"
#include "fixtures/pair_model.h"
#include "fixtures/record_maker.h"
#include "fixtures/scan_runs.h"

namespace sagasu::engine {
namespace {

std::string RandomBytes(std::mt19937& random, std::size_t n) {
  std::string bytes(n, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
  return bytes;
}

// The line ends among `n` bytes as the reader cuts them, byte after byte: a 0xFE ends a line and
// the byte after it is its kind byte, whatever it is. With `after_line_end`, byte 0 is the kind
// byte of a line end before the bytes. Returns the line ends and, through `kind_ends`, the 0xFE
// bytes that are kind bytes (byte 0 left out with `after_line_end`).
std::vector<bool> LineEndsByteByByte(const unsigned char* bytes, std::size_t n, bool after_line_end,
                                     std::uint32_t* kind_ends = nullptr) {
  std::vector<bool> ends(n, false);
  bool kind = after_line_end;
  for (std::size_t i = 0; i < n; ++i) {
    if (kind) {
      kind = false;
      if (kind_ends != nullptr && bytes[i] == 0xFE && !(i == 0 && after_line_end)) ++*kind_ends;
      continue;
    }
    ends[i] = bytes[i] == 0xFE;
    kind = ends[i];
  }
  return ends;
}

// Bit i of each mask of `masks` says whether byte i of `block` (of `size` bytes; none past it)
// is a line end or in the first or second set, and the count says how many line ends it holds.
void ExpectMasksSay(const BlockMasks& masks, const unsigned char* block, std::size_t size,
                    const std::string& first, const std::string& second) {
  ASSERT_EQ(masks.line_end_count,
            std::count(block, block + std::min(size, ByteScanner::kBlock), 0xFE));
  for (std::size_t i = 0; i < ByteScanner::kBlock; ++i) {
    const bool inside = i < size;
    const char byte = inside ? static_cast<char>(block[i]) : 0;
    ASSERT_EQ((masks.line_ends >> i & 1) != 0, inside && byte == '\xFE') << i;
    ASSERT_EQ((masks.first >> i & 1) != 0, inside && first.find(byte) != std::string::npos) << i;
    ASSERT_EQ((masks.second >> i & 1) != 0, inside && second.find(byte) != std::string::npos) << i;
  }
}

TEST(ByteScanner, EveryVectorUnitGivesTheExactMasks) {
  std::mt19937 random(90210);
  // Candidate sets of every size, drawn from bytes that occur often in the text.
  const std::string pool("\xFE\x1E\x1F\x00\x01\xFD\x20\x82\xEA", 9);
  const auto pick = [&] {
    std::string set;
    for (std::size_t i = random() % (ByteScanner::kMaxCandidates + 1); i > 0; --i) {
      set.push_back(pool[random() % pool.size()]);
    }
    return set;
  };
  for (int round = 0; round < 200; ++round) {
    const std::string first = pick();
    const std::string second = pick();
    std::string text = RandomBytes(random, 64 * (1 + random() % 8) + random() % 64);
    for (char& c : text) {
      if (random() % 3 == 0) c = pool[random() % pool.size()];
    }
    SCOPED_TRACE(::testing::PrintToString(first) + " " + ::testing::PrintToString(second));
    EXPECT_EQ(ByteScanner(first, second).unit(), ByteScanner::Units().front());
    EXPECT_EQ(ByteScanner::Scalar(first, second).unit(), "scalar");
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t blocks = text.size() / ByteScanner::kBlock;
    for (const std::string_view unit : ByteScanner::Units()) {
      const ByteScanner scanner = ByteScanner::WithUnit(unit, first, second);
      ASSERT_EQ(scanner.unit(), unit);
      std::vector<BlockMasks> got(blocks);
      const std::uint64_t first_blocks = scanner.ScanBlocks(bytes, blocks, got.data());
      for (std::size_t b = 0; b < blocks; ++b) {
        SCOPED_TRACE(::testing::Message() << unit << " block " << b);
        ExpectMasksSay(got[b], bytes + b * ByteScanner::kBlock, ByteScanner::kBlock, first, second);
        EXPECT_EQ((first_blocks >> b & 1) != 0, got[b].first != 0);
      }
      EXPECT_EQ(first_blocks >> blocks, 0u);
      const std::size_t rest = text.size() % ByteScanner::kBlock;
      const unsigned char* tail = bytes + blocks * ByteScanner::kBlock;
      ExpectMasksSay(scanner.ScanPartial(tail, rest), tail, rest, first, second);
    }
  }
}

struct SelectCase {
  const char* name;
  std::string_view keyword;
  std::string_view line;
  bool wanted;
  friend void PrintTo(const SelectCase& c, std::ostream* os) { *os << c.name; }
};

class LineSelectorTest : public ::testing::TestWithParam<SelectCase> {};

TEST_P(LineSelectorTest, Wants) {
  const SelectCase& c = GetParam();
  EXPECT_EQ(LineSelector(c.keyword).Wants(c.line), c.wanted);
}

using namespace std::string_view_literals;

INSTANTIATE_TEST_SUITE_P(
    Cases, LineSelectorTest,
    ::testing::Values(SelectCase{"AllBytesInTheLine", "ab", "xxba", true},
                      SelectCase{"ByteMissing", "ab", "xxaa", false},
                      SelectCase{"BlankFrom0x12", " a",
                                 "\x12\x02"
                                 "a"sv,
                                 true},
                      SelectCase{"BlankFromRuledLine", " a",
                                 "\xFD\x81"
                                 "a"sv,
                                 true},
                      SelectCase{"BlankMissing", " a", "ba", false},
                      SelectCase{"CrLfFromWrappedText", "\r\n", "\x1F\x00\x09"sv, true},
                      SelectCase{"CrLfWithoutRecord", "\r\n", "\x12\x02\xFD"sv, false},
                      SelectCase{"DigitFromCount", "19", "\x1E\x03\xFF\x13\x1F"sv, true},
                      SelectCase{"DigitCountWithout0xFF", "19", "\x1E\x03\x13\x1F"sv, false},
                      SelectCase{"DigitCountNotWrittenOut", "19", "\x1E\x03\xFF\x13"sv, false},
                      SelectCase{"ZeroNeedsNo0xFF", "0", "\x1E\x03\x1F"sv, true},
                      SelectCase{"DigitInTheLine", "19", "a19", true},
                      SelectCase{"CannotShowFrom0x01", "\x95\x5C\x8E\xA6\x82\xC5\x82\xAB"sv,
                                 "\x01\x30\x0A"sv, true},
                      SelectCase{"CannotShowNeedsTheWholeCode", "\x95\x5C"sv, "\x01\x30\x41"sv,
                                 false},
                      SelectCase{"CannotShowWithout0x01", "\x95\x5C\x8E\xA6\x82\xC5\x82\xAB"sv,
                                 "\x1E\x1F\xFD\x12"sv, false},
                      SelectCase{"BoxFromRuledLine", "\x84\xA0"sv, "\xFD\x83"sv, true},
                      SelectCase{"BoxWithoutRuledLine", "\x84\xA0"sv, "\x1E\x1F"sv, false},
                      SelectCase{"MixedNeedsBoth", "a1", "\x1E\x03\xFF\x13\x1F"sv, false}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(LineSelector, CandidatesAreInEveryWantedLine) {
  EXPECT_TRUE(LineSelector().all());
  EXPECT_TRUE(LineSelector("").all());
  // A kanji pair: not the bytes that are also second bytes of hiragana or katakana.
  EXPECT_EQ(LineSelector("\xEA\x69\x97\xD9").candidates(), "\x97");
  EXPECT_EQ(LineSelector("\xEA\x69\x97\xD9").second_candidates(), "\x69");
  // Digits: the digit, or the 0x03 of a count.
  EXPECT_EQ(LineSelector("1999").candidates(), "1\x03");
  EXPECT_EQ(LineSelector("1999").second_candidates(), "9\x03");
  EXPECT_EQ(LineSelector("aaa").second_candidates(), "");
  // A blank may come from four codes.
  EXPECT_EQ(LineSelector(" ").candidates().size(), 5u);
}

TEST(LineSelector, SampledCountsChooseTheRarerBytes) {
  // Without a sample the guess takes the kanji's lead byte 0x97 first; in a text where it is
  // everywhere and 0xD9 is rare, 0xD9 and then 0xEA come first.
  TextSample sample;
  sample.counts[0x97] = 5000;
  sample.counts[0x69] = 3000;
  sample.counts[0xEA] = 200;
  sample.counts[0xD9] = 10;
  const LineSelector sampled("\xEA\x69\x97\xD9", &sample);
  EXPECT_EQ(sampled.candidates(), "\xD9");
  EXPECT_EQ(sampled.second_candidates(), "\xEA");
  // The choice changes nothing else.
  const LineSelector guessed("\xEA\x69\x97\xD9");
  for (const std::string_view line :
       {"\xEA\x69\x97\xD9"sv, "\xD9\xEA\x97"sv, "\x69\x97\xD9\xEA"sv}) {
    EXPECT_EQ(sampled.Wants(line), guessed.Wants(line));
  }
}

// The pair: its first byte is one the filter copies and never writes, its second one the filter
// never writes after text; the sample's text chooses the pair that meets its condition least
// often (a lead that often ends a run of text meets it whatever its next byte is).
TEST(LineSelector, ThePairIsTheOneTheSampleTextMeetsLeast) {
  EXPECT_FALSE(LineSelector("a").pair());
  EXPECT_FALSE(LineSelector("1999").pair());  // digits: written by 0x1E 0x03 and 0x1F
  EXPECT_FALSE(LineSelector("a ").pair());    // a field pads its text with spaces
  EXPECT_FALSE(LineSelector("\x01\x30").pair());  // 0x01 is written out and swallows a byte
  ASSERT_TRUE(LineSelector("ab").pair());
  EXPECT_EQ(LineSelector("ab").pair()->lead, 'a');
  EXPECT_EQ(LineSelector("ab").pair()->next, 'b');

  // "れ" (0x82 0xEA) and 0x83 0x69 end runs of text, before a line end or a record; 0x97
  // is the most common of the three but never followed by 0xD9, a line end or a record.
  TextSample sample;
  const std::string piece("\x82\xEA\xFE\x00\x97\x40\x97\x41\x83\x69\x1E\x97\x42", 13);
  for (int i = 0; i < 200; ++i) sample.Add(piece);
  const LineSelector sampled("\xEA\x69\x97\xD9", &sample);
  ASSERT_TRUE(sampled.pair());
  EXPECT_EQ(sampled.pair()->lead, 0x97);
  EXPECT_EQ(sampled.pair()->next, 0xD9);
  // Without the text, the rarest lead by the counts.
  TextSample counts_only;
  counts_only.counts = sample.counts;
  ASSERT_TRUE(LineSelector("\xEA\x69\x97\xD9", &counts_only).pair());
  EXPECT_EQ(LineSelector("\xEA\x69\x97\xD9", &counts_only).pair()->lead, 0x69);
}

// Random lines of every record kind: a line the selector passes over never holds the keyword
// once filtered, for keywords of bytes the filter writes and bytes it cannot.
TEST(LineSelector, NeverPassesOverALineWhoseTextHoldsTheKeyword) {
  std::mt19937 random(31337);
  const std::vector<std::string> keywords = {"  ",
                                             "199",
                                             "0",
                                             "19",
                                             "\x95\x5C\x8E\xA6\x82\xC5\x82\xAB" /* 表示でき */,
                                             "\x83\x74\x83\x40\x83\x43\x83\x8B" /* ファイル */,
                                             "\x84\xA0",
                                             "-+|",
                                             "\r\n",
                                             "ab",
                                             "\xA6",
                                             "C",
                                             "9 ",
                                             "a ",
                                             "\x84\x9F\x84",
                                             "X1"};
  std::vector<int> passed_over(keywords.size(), 0);
  std::vector<int> hits(keywords.size(), 0);
  StopFlag stop{false};
  for (int round = 0; round < 20000; ++round) {
    const std::string choices = RandomBytes(random, 8 + random() % 120);
    testing::ChoiceBytes choice(choices);
    std::string line;
    while (!choice.empty()) testing::AppendRecordPiece(choice, line);
    const std::string text = FilterLineText(line, stop);
    for (std::size_t k = 0; k < keywords.size(); ++k) {
      const bool holds = KeywordMatcher(keywords[k], MatchMode::kBytes).Contains(text);
      const bool wanted = LineSelector(keywords[k]).Wants(line);
      if (holds) ++hits[k];
      if (!wanted) ++passed_over[k];
      ASSERT_TRUE(wanted || !holds)
          << ::testing::PrintToString(keywords[k]) << " in " << ::testing::PrintToString(line);
    }
  }
  // The test means something only when both kinds of line occur.
  for (std::size_t k = 0; k < keywords.size(); ++k) {
    SCOPED_TRACE(::testing::PrintToString(keywords[k]));
    EXPECT_GT(hits[k], 0);
    EXPECT_GT(passed_over[k], 0);
  }
}

using testing::IsLead;
using testing::IsNext;
using testing::PairHolds;

// The pair's condition at byte i of the block at `block`, with the hits passed over that the
// bytes of the block and the 2 after it prove not to make the pair: a lead whose 0x00 code's
// fill ends in another byte than the next one, and a lead that ends a line of 3 bytes or more.
template <class Pair>
bool PairHoldsInBlock(const Pair& pair, const unsigned char* block, std::size_t i) {
  const unsigned char* t = block + i;
  if (!PairHolds(pair, t)) return false;
  if (!IsLead(pair, t[0]) || IsNext(pair, t[1])) return true;
  if (t[1] == 0x00 && i + 11 < ByteScanner::kBlock + ByteScanner::kReadPast) {
    std::size_t j = 2;
    while (j < 12 && t[j] == 0x00) ++j;
    return j == 12 || t[j] == 0xFE || IsNext(pair, t[j]);
  }
  if (t[1] == 0xFE && i >= 3) {
    return t[-1] == 0xFE || t[-2] == 0xFE || t[-3] == 0xFE;
  }
  return true;
}

// Every line whose filtered text holds a keyword with a pair meets the pair's condition
// somewhere, the line followed by line ends: random lines of every record kind, keywords taken
// from their filtered text (so they often stand where the filter put bytes side by side that
// are apart in the line) and keywords of the list.
TEST(LineSelector, EveryLineThatHoldsTheKeywordMeetsThePairsCondition) {
  std::mt19937 random(8128);
  const std::vector<std::string> listed = {"ab", "aX", "CX", "Xa", "\x81\x82\x83", "\x83\x84", "\x8F\x52\x8B\x66"};
  StopFlag stop{false};
  int held = 0;
  int apart = 0;  // lines that hold the keyword without its bytes side by side
  for (int round = 0; round < 20000; ++round) {
    const std::string choices = RandomBytes(random, 8 + random() % 160);
    testing::ChoiceBytes choice(choices);
    std::string line;
    while (!choice.empty()) testing::AppendRecordPiece(choice, line);
    if (line.find('\xFE') != std::string::npos) continue;
    const std::string text = FilterLineText(line, stop);
    std::string keyword = listed[random() % listed.size()];
    if (text.size() >= 2 && random() % 2 == 0) {
      const std::size_t length = 2 + random() % 3;
      keyword = text.substr(random() % (text.size() - 1), length);
    }
    const LineSelector selector(keyword);
    if (!selector.pair() || !KeywordMatcher(keyword, MatchMode::kBytes).Contains(text)) continue;
    ++held;
    const BytePair pair = *selector.pair();
    // The line after a line end and its kind byte, as in a document, with line ends after it.
    const std::string padded =
        "\x20\xFE\x20" + line + std::string(ByteScanner::kBlock + 2, '\xFE');
    const auto* bytes = reinterpret_cast<const unsigned char*>(padded.data());
    bool met = false;
    for (std::size_t i = 0; i < line.size() && !met; ++i) {
      // Byte i of the line as byte 3 of a block: every byte the passing over may look at is in
      // it, so the hits it passes over are all it can pass over.
      met = PairHolds(pair, bytes + i + 3) &&
            PassedOverPairHits(pair, bytes + i, std::uint64_t{1} << 3) == 0;
    }
    ASSERT_TRUE(met) << ::testing::PrintToString(keyword) << " in "
                     << ::testing::PrintToString(line);
    const char both[] = {static_cast<char>(pair.lead), static_cast<char>(pair.next)};
    if (line.find(std::string_view(both, 2)) == std::string::npos) ++apart;
  }
  EXPECT_GT(held, 1000);
  EXPECT_GT(apart, 100);
}

// The hits of the pair (lead 'L', next 'N') the bytes of a block prove not to make the pair:
// the text is placed at byte 8 of a block, the rest of which is 'q'.
TEST(ByteScanner, PassesOverOnlyThePairHitsItsBytesDisprove) {
  struct Case {
    const char* name;
    std::string text;  // the lead at text[0]
    std::size_t at;    // where the lead stands in the block
    bool passed_over;
  };
  const std::string z10(10, '\0');
  const Case cases[] = {
      {"fill then another byte", std::string("L\0\0\0X", 5), 8, true},
      {"fill then the next byte", std::string("L\0\0N", 4), 8, false},
      {"ten fill bytes", "L" + std::string("\0", 1) + z10 + "X", 8, false},
      {"nine fill bytes then another", "L" + std::string(10, '\0') + "X", 8, true},
      {"fill up to a line end", std::string("L\0\0\xFE\x20X", 6), 8, false},
      {"fill past the bytes looked at", std::string("L\0\0\0\0\0X", 7), 56, false},
      {"ends a long line", "L\xFE", 8, true},
      {"ends a line of 2 bytes", "L\xFE", 8, false},  // a line end 3 bytes before: see below
      {"ends a line at the block's start", "L\xFE", 2, false},
      {"followed by a code", "L\x1E", 8, false},
      {"followed by the next byte", "LN", 8, false},
  };
  const BytePair pair{'L', 'N'};
  // The pair sets of that pair alone, and with another lead and another next byte: their lead
  // 'l' and their next byte 'n' stand for 'L' and 'N' alike.
  const PairSets same{"L", "N"};
  const PairSets sets{"lL", "Nn"};
  // Whether the hit at the case's place, in a block of its text, is passed over for `pairs`
  // exactly when the case says so.
  const auto expect_passed_over = [](const auto& pairs, const char* what, const Case& c) {
    SCOPED_TRACE(what);
    std::string block(ByteScanner::kBlock + ByteScanner::kReadPast, 'q');
    block.replace(c.at, c.text.size(), c.text);
    if (std::string_view(c.name) == "ends a line of 2 bytes") block[c.at - 3] = '\xFE';
    const std::uint64_t hit = std::uint64_t{1} << c.at;
    EXPECT_EQ(PassedOverPairHits(pairs, reinterpret_cast<const unsigned char*>(block.data()), hit),
              c.passed_over ? hit : 0);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_passed_over(pair, "the pair", c);
    expect_passed_over(same, "the sets of the pair alone", c);
    expect_passed_over(sets, "the sets", c);
    // With the other lead, and the other next byte in place of 'N'.
    std::string other = c.text;
    other[0] = 'l';
    for (char& b : other) b = b == 'N' ? 'n' : b;
    expect_passed_over(sets, "the sets, with their other lead and next byte",
                       Case{c.name, other, c.at, c.passed_over});
  }
  // A fill that ends in a lead but no next byte, and hits that are not a lead's: the lead is
  // in no doubt, the others are never passed over.
  const Case set_cases[] = {
      {"fill then a lead", std::string("n\0\0L", 4), 8, false},
      {"lead, fill then a lead", std::string("l\0\0L", 4), 8, true},
      {"a record's 0x1F", "\x1F\xFE", 8, false},
  };
  for (const Case& c : set_cases) {
    SCOPED_TRACE(c.name);
    expect_passed_over(sets, "the sets", c);
  }
}

// Of 0xFE bytes side by side, the first that is no kind byte ends a line and every other one
// after it, also at the edges of a block.
TEST(ByteScanner, LineEndsOfTellsTheLineEndsFromTheKindBytes) {
  std::mt19937_64 random(77);
  for (int round = 0; round < 20000; ++round) {
    // Mostly 0xFE bytes, or runs of them apart.
    const int share = round % 3;
    std::uint64_t fe = random();
    if (share == 1) fe |= random();
    if (share == 2) fe &= random() & random();
    if (round < 4) fe = round < 2 ? ~std::uint64_t{0} : std::uint64_t{0};
    for (const bool after_line_end : {false, true}) {
      unsigned char bytes[ByteScanner::kBlock];
      for (std::size_t i = 0; i < ByteScanner::kBlock; ++i) bytes[i] = (fe >> i & 1) ? 0xFE : 'a';
      const std::vector<bool> ends = LineEndsByteByByte(bytes, ByteScanner::kBlock, after_line_end);
      std::uint64_t want = 0;
      for (std::size_t i = 0; i < ByteScanner::kBlock; ++i) {
        want |= std::uint64_t{ends[i]} << i;
      }
      ASSERT_EQ(LineEndsOf(fe, after_line_end), want)
          << std::hex << fe << (after_line_end ? " after a line end" : "");
    }
  }
}

// With a pair, each vector unit that uses it marks the positions of its condition and counts
// the blocks before the first such position as plain C++ says; the others fall back to the
// first set. ScanPartial takes the bytes past its end for line ends.
TEST(ByteScanner, ColdBlocksAreCountedOverLongRuns) {
  // Runs of hundreds of blocks without the pair's lead, with few or very many line ends: every
  // unit counts them as the masks do, and sees line ends side by side wherever they stand.
  std::mt19937 random(4242);
  const BytePair pair{0x82, 0xA0};
  for (const std::size_t blocks : {126u, 127u, 128u, 255u, 700u}) {
    for (const bool dense : {false, true}) {
      std::string text(blocks * ByteScanner::kBlock + ByteScanner::kReadPast, 'a');
      for (char& c : text) {
        // Dense: nine bytes in ten.
        if (dense ? random() % 10 != 0 : random() % 40 == 0) c = '\xFE';
      }
      // Without side by side line ends, but in one place, far in.
      if (!dense) {
        for (std::size_t i = 1; i < text.size(); ++i) {
          if (text[i] == '\xFE' && text[i - 1] == '\xFE') text[i] = 'b';
        }
      }
      const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
      const ByteScanner plain = ByteScanner::Scalar("\x82", {}, pair);
      for (const std::string_view unit : ByteScanner::Units()) {
        SCOPED_TRACE(::testing::Message() << unit << " " << blocks << (dense ? " dense" : ""));
        // With the pair, and with pair sets of two and of four bytes (each way of the unit's).
        for (const ByteScanner& scanner :
             {ByteScanner::WithUnit(unit, "\x82", {}, pair),
              ByteScanner::WithUnit(unit, "\x82\xEA", {}, PairSets{"\x82\xEA", "\xA0\x40"}),
              ByteScanner::WithUnit(unit, "\x82\xEA\x97", {},
                                    PairSets{"\x82\xEA\x97", "\xA0\x40\x9F\xD9"})}) {
          for (const bool skip_first : {false, true}) {
            const ColdBlocks want = plain.CountCold(bytes, blocks, skip_first);
            const ColdBlocks got = scanner.CountCold(bytes, blocks, skip_first);
            EXPECT_EQ(want.blocks, blocks);
            EXPECT_EQ(got.blocks, want.blocks);
            EXPECT_EQ(got.line_ends, want.line_ends);
            EXPECT_EQ(got.kind_ends != 0, want.kind_ends != 0);
            EXPECT_EQ(want.kind_ends != 0, dense);
            std::uint32_t kind_ends = 0;
            LineEndsByteByByte(bytes, blocks * ByteScanner::kBlock, skip_first, &kind_ends);
            EXPECT_EQ(got.kind_ends, kind_ends);
            EXPECT_EQ(want.kind_ends, kind_ends);
          }
        }
      }
    }
  }
}

// The scanner with `pair` (a BytePair or PairSets) whose condition gives the first kind, where
// the unit has it.
ByteScanner ScannerWith(std::string_view unit, std::string_view first, std::string_view second,
                        const BytePair& pair) {
  return ByteScanner::WithUnit(unit, first, second, pair);
}
ByteScanner ScannerWith(std::string_view unit, std::string_view first, std::string_view second,
                        const PairSets& sets) {
  return ByteScanner::WithUnit(unit, first, second, sets);
}
// The scanner's pair or pair sets, whichever `Pair` is: whether the unit uses it.
bool Uses(const ByteScanner& scanner, const BytePair& pair) {
  return scanner.pair() && scanner.pair()->lead == pair.lead && scanner.pair()->next == pair.next &&
         !scanner.pair_sets();
}
bool Uses(const ByteScanner& scanner, const PairSets& sets) {
  // The sets as the scanner keeps them: the same bytes, each once.
  const auto distinct = [](const std::string& bytes) {
    std::string out;
    for (const char c : bytes) {
      if (out.find(c) == std::string::npos) out.push_back(c);
    }
    return out;
  };
  return scanner.pair_sets() && scanner.pair_sets()->leads == distinct(sets.leads) &&
         scanner.pair_sets()->nexts == distinct(sets.nexts) && !scanner.pair();
}

// Random text of the bytes of `pool` and others, sparse or dense in them: with `pair` (its leads
// `leads`), each vector unit that uses it marks the positions of its condition as plain C++
// does and as PairHoldsInBlock says, and counts the blocks before the first such position as
// the masks say; the others mark the bytes of the first set. Both give the same line ends and
// second set. ScanPartial takes the bytes past its end for line ends.
template <class Pair>
void ExpectEveryUnitGivesThePairsPositions(std::mt19937& random, const std::string& pool,
                                           const Pair& pair, const std::string& leads) {
  const std::string& first = leads;
  const std::string second = random() % 2 == 0 ? std::string() : std::string("\x69");
  // Sparse or dense candidates, so that runs of blocks without one occur.
  const int spread = random() % 2 == 0 ? 3 : 60;
  std::string text = RandomBytes(random, 64 * (1 + random() % 12) + 2 + random() % 64);
  for (char& c : text) {
    if (random() % spread == 0) c = pool[random() % pool.size()];
    if (spread > 3 && (IsLead(pair, static_cast<unsigned char>(c)) || c == '\x1F') &&
        random() % 8 != 0) {
      c = 'q';
    }
  }
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t blocks = (text.size() - ByteScanner::kReadPast) / ByteScanner::kBlock;
  const ByteScanner plain = ScannerWith("scalar", first, second, pair);
  ASSERT_TRUE(plain.paired());
  ASSERT_TRUE(Uses(plain, pair));
  std::vector<BlockMasks> expected(blocks);
  plain.ScanBlocks(bytes, blocks, expected.data());
  for (std::size_t b = 0; b < blocks; ++b) {
    for (std::size_t i = 0; i < ByteScanner::kBlock; ++i) {
      const std::size_t at = b * ByteScanner::kBlock + i;
      ASSERT_EQ((expected[b].first >> i & 1) != 0,
                PairHoldsInBlock(pair, bytes + b * ByteScanner::kBlock, i))
          << at;
    }
  }
  for (const std::string_view unit : ByteScanner::Units()) {
    SCOPED_TRACE(unit);
    const ByteScanner scanner = ScannerWith(unit, first, second, pair);
    // The pair's condition is written for AVX2 and plain C++ only.
    ASSERT_EQ(scanner.paired(), unit == "avx2" || unit == "scalar");
    if (scanner.paired()) {
      ASSERT_TRUE(Uses(scanner, pair));
    }
    std::vector<BlockMasks> got(blocks);
    scanner.ScanBlocks(bytes, blocks, got.data());
    for (std::size_t b = 0; b < blocks; ++b) {
      if (scanner.paired()) {
        ASSERT_EQ(got[b].first, expected[b].first) << "block " << b;
      } else {
        ExpectMasksSay(got[b], bytes + b * ByteScanner::kBlock, ByteScanner::kBlock, first, second);
      }
      ASSERT_EQ(got[b].line_ends, expected[b].line_ends);
      ASSERT_EQ(got[b].second, expected[b].second);
    }
    // The cold blocks from every block on, as the masks say.
    for (std::size_t from = 0; from < blocks; ++from) {
      const bool skip_first = random() % 2 == 0;
      const std::size_t max_blocks = blocks - from - random() % (blocks - from);
      const ColdBlocks cold =
          scanner.CountCold(bytes + from * ByteScanner::kBlock, max_blocks, skip_first);
      ColdBlocks want;
      bool adjacent = false;  // two 0xFE side by side, or one after a line end before them
      std::uint64_t carry = 0;
      for (std::size_t b = from; b < from + max_blocks && got[b].first == 0; ++b) {
        std::uint64_t ends = got[b].line_ends;
        if (b == from && skip_first) ends &= ~std::uint64_t{1};
        adjacent = adjacent || (ends & (ends << 1 | carry)) != 0;
        carry = ends >> 63;
        want.line_ends += BitCount(ends);
        ++want.blocks;
      }
      ASSERT_EQ(cold.blocks, want.blocks) << "from block " << from;
      ASSERT_EQ(cold.line_ends, want.line_ends) << "from block " << from;
      ASSERT_EQ(cold.kind_ends != 0, adjacent) << "from block " << from;
      LineEndsByteByByte(bytes + from * ByteScanner::kBlock, want.blocks * ByteScanner::kBlock,
                         skip_first, &want.kind_ends);
      ASSERT_EQ(cold.kind_ends, want.kind_ends) << "from block " << from;
    }
    // The last bytes alone: past them, line ends.
    const std::size_t rest =
        std::min<std::size_t>(text.size() - blocks * ByteScanner::kBlock, ByteScanner::kBlock);
    const unsigned char* tail = bytes + blocks * ByteScanner::kBlock;
    const BlockMasks partial = scanner.ScanPartial(tail, rest);
    if (scanner.paired()) {
      std::string padded(reinterpret_cast<const char*>(tail), rest);
      padded.resize(ByteScanner::kBlock + ByteScanner::kReadPast, '\xFE');
      const auto* block = reinterpret_cast<const unsigned char*>(padded.data());
      for (std::size_t i = 0; i < rest; ++i) {
        // A lead as the last byte is followed by no byte of the text yet: always a hit.
        const bool last_lead = i + 1 == rest && IsLead(pair, block[i]);
        ASSERT_EQ((partial.first >> i & 1) != 0, last_lead || PairHoldsInBlock(pair, block, i))
            << "last bytes, " << i;
      }
    } else {
      ExpectMasksSay(partial, tail, rest, first, second);
    }
  }
}

TEST(ByteScanner, EveryVectorUnitGivesThePairsPositionsAndTheColdBlocks) {
  std::mt19937 random(1729);
  const std::string pool("\xFE\x1F\x07\x09\x00\x12\xFD\x20\x82\xEA\x69\x97", 12);
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(::testing::Message() << "round " << round);
    const BytePair pair{static_cast<unsigned char>(pool[7 + random() % 5]),
                        static_cast<unsigned char>(pool[random() % pool.size()])};
    ExpectEveryUnitGivesThePairsPositions(random, pool, pair,
                                          std::string(1, static_cast<char>(pair.lead)));
  }
}

// The same with pair sets of 1 to PairSets::kMax leads and next bytes (some given twice), so
// that the AVX2 unit takes each of its ways (sets of up to 2 bytes and of more).
TEST(ByteScanner, EveryVectorUnitGivesThePairSetsPositionsAndTheColdBlocks) {
  std::mt19937 random(2718);
  const std::string pool("\xFE\x1F\x07\x09\x00\x12\xFD\x20\x82\xEA\x69\x97\xB0\x5B", 14);
  std::map<std::size_t, int> sizes;  // the larger of the two sets
  for (int round = 0; round < 400; ++round) {
    SCOPED_TRACE(::testing::Message() << "round " << round);
    PairSets sets;
    // Leads from the bytes a lead may be (no code byte); next bytes from any.
    for (std::size_t i = 1 + random() % PairSets::kMax; i > 0; --i) {
      sets.leads.push_back(pool[7 + random() % 7]);
    }
    for (std::size_t i = 1 + random() % PairSets::kMax; i > 0; --i) {
      sets.nexts.push_back(pool[random() % pool.size()]);
    }
    const ByteScanner scalar = ByteScanner::Scalar(sets.leads, {}, sets);
    ASSERT_TRUE(scalar.pair_sets());
    ++sizes[std::max(scalar.pair_sets()->leads.size(), scalar.pair_sets()->nexts.size())];
    ExpectEveryUnitGivesThePairsPositions(random, pool, sets, sets.leads);
  }
  for (std::size_t size = 1; size <= PairSets::kMax; ++size) EXPECT_GT(sizes[size], 10) << size;
}

// Sets that are empty, or that hold more than PairSets::kMax distinct bytes, are not taken: the
// first kind is the first set of bytes, on every unit.
TEST(ByteScanner, PairSetsOfNoByteOrTooManyAreNotTaken) {
  const std::string many(PairSets::kMax + 1, 'a');
  std::string distinct;
  for (std::size_t i = 0; i <= PairSets::kMax; ++i) distinct.push_back(static_cast<char>('a' + i));
  for (const PairSets& sets :
       {PairSets{"", "b"}, PairSets{"a", ""}, PairSets{distinct, "b"}, PairSets{"a", distinct}}) {
    for (const std::string_view unit : ByteScanner::Units()) {
      const ByteScanner scanner = ByteScanner::WithUnit(unit, "a", {}, sets);
      EXPECT_FALSE(scanner.paired()) << unit;
      EXPECT_FALSE(scanner.pair_sets()) << unit;
    }
  }
  // The same byte many times over is one byte.
  const ByteScanner scanner = ByteScanner::Scalar("a", {}, PairSets{many, "bb"});
  ASSERT_TRUE(scanner.pair_sets());
  EXPECT_EQ(scanner.pair_sets()->leads, "a");
  EXPECT_EQ(scanner.pair_sets()->nexts, "b");
}

using testing::ReadWith;
using testing::ScanRun;
using testing::Visit;

// Random documents of every record kind, with short and empty lines, 0xFE kind bytes, size
// fields that cut the text short or run past it, keywords of a list, of the text and of a line's
// filtered text: the fast scan visits lines the plain cutting visits, with the same numbers, and
// among them every line whose filtered text holds the keyword; it reports the same progress and
// ends the same way.
TEST(LineScan, FastScanVisitsEveryLineThePlainCuttingFindsTheKeywordIn) {
  std::mt19937 random(4242);
  const std::vector<std::string> keywords = {
      "a",  "X",        "1999", " ", "\x95\x5C\x8E\xA6" /* 表示 */, "\x84\xA0", "C", "ab", "\x81\x82",
      "aX", "\x8B\x4C" /* 記 */, "X\r", "\x1F\x07"};
  int passed_over = 0;  // wanted lines the fast scan did not visit
  for (int round = 0; round < 1500; ++round) {
    const std::string choices =
        RandomBytes(random, 16 + random() % (round % 10 == 0 ? 60000 : 600));
    testing::ChoiceBytes choice(choices);
    const std::string text = testing::MakeRecordText(choice);
    const std::int64_t counted =
        random() % 4 == 0 ? static_cast<std::int64_t>(random() % (text.size() + 8)) : -1;
    const std::string document = testing::MakeDocument(text, counted);
    std::string keyword = keywords[random() % keywords.size()];
    if (random() % 3 == 0 && text.size() > 4)
      keyword = text.substr(random() % (text.size() - 3), 1 + random() % 3);
    if (random() % 3 == 1) {
      // From the filtered text of one of its lines: such a keyword often stands where the filter
      // put bytes side by side that are apart in the line.
      StopFlag stop{false};
      const std::size_t at = random() % (text.size() + 1);
      const std::size_t begin = text.rfind('\xFE', at);
      const std::size_t from = begin == std::string::npos ? 0 : begin + 2;
      const std::size_t end = text.find('\xFE', from);
      if (from < text.size()) {
        const std::string filtered = FilterLineText(
            std::string_view(text).substr(from, end == std::string::npos ? end : end - from), stop);
        if (filtered.size() >= 2) keyword = filtered.substr(random() % (filtered.size() - 1), 2 + random() % 3);
      }
    }
    if (keyword.find('\xFE') != std::string::npos) keyword = "a";
    const LineSelector selector(keyword);
    const KeywordMatcher matcher(keyword, MatchMode::kBytes);
    const int end_after = random() % 4 == 0 ? 1 + static_cast<int>(random() % 3) : -1;
    SCOPED_TRACE(::testing::Message()
                 << "round " << round << " keyword " << ::testing::PrintToString(keyword));
    const ScanRun plain =
        ReadWith(document, selector, LineWanted::Scan::kPlain, matcher, end_after);
    const ScanRun fast = ReadWith(document, selector, LineWanted::Scan::kFast, matcher, end_after);
    ASSERT_EQ(fast.status, plain.status);
    ASSERT_EQ(fast.progress, plain.progress);
    StopFlag stop{false};
    const testing::FastVisits compared =
        testing::CompareFastVisits(fast.visits, plain.visits, [&](const Visit& visit) {
          return matcher.Contains(FilterLineText(visit.raw, stop));
        });
    passed_over += static_cast<int>(compared.passed_over);
    ASSERT_FALSE(compared.wrongly_over)
        << "line " << plain.visits[*compared.wrongly_over].line << " passed over";
    ASSERT_FALSE(compared.foreign) << "a line visited that the plain cutting did not visit";
  }
  // The keywords with a pair let the fast scan pass over wanted lines.
  EXPECT_GT(passed_over, 0);
}

// A stretch of lines without candidates ends with short lines (2 bytes or fewer, with kind bytes
// 0xFE or not), which are joined with the next line, one that holds the keyword: wherever the
// lines fall in the blocks the scan takes, the fast scan visits the joined line as the plain
// cutting does, and passes over nothing else that holds the keyword.
TEST(LineScan, ShortLinesAfterAStretchWithoutCandidatesAreJoinedWithTheNextLine) {
  const KeywordMatcher digits("1999", MatchMode::kBytes);
  const KeywordMatcher kanji("\xEA\x69\x97\xD9", MatchMode::kBytes);  // 麒麟
  const LineSelector digits_lines("1999");
  const LineSelector kanji_lines("\xEA\x69\x97\xD9");
  const std::string cold(1000, 'a');
  for (std::size_t offset = 0; offset < 130; ++offset) {
    for (const std::size_t filler : {3u, 40u, 63u, 64u, 65u, 130u, 200u}) {
      for (const std::string_view kind : {"\x41", "\xFE"}) {
        for (const std::size_t shorts : {1u, 2u, 3u}) {
          for (const std::size_t length : {0u, 1u, 2u}) {
            std::string text;
            for (int i = 0; i < 8; ++i) text += std::string(100, 'a') + "\xFE\x41";
            text += std::string(offset, 'b') + "\xFE\x41";
            text += std::string(filler, 'c') + "\xFE" + std::string(kind);
            for (std::size_t i = 0; i < shorts; ++i) {
              text += std::string(length, 'd') + "\xFE" + std::string(kind);
            }
            text += "\x81\x40";  // 　, then the keywords
            text += "1999 \xEA\x69\x97\xD9\xFE\x41";
            text += cold + "\xFE\x41" + cold;
            const std::string document = testing::MakeDocument(text);
            for (const auto& [matcher, selector] :
                 {std::pair{&digits, &digits_lines}, std::pair{&kanji, &kanji_lines}}) {
              SCOPED_TRACE(::testing::Message()
                           << "offset " << offset << " filler " << filler << " kind "
                           << ::testing::PrintToString(std::string(kind)) << " " << shorts
                           << " short lines of " << length);
              const ScanRun plain =
                  ReadWith(document, *selector, LineWanted::Scan::kPlain, *matcher, -1);
              const ScanRun fast =
                  ReadWith(document, *selector, LineWanted::Scan::kFast, *matcher, -1);
              ASSERT_EQ(fast.progress, plain.progress);
              StopFlag stop{false};
              const testing::FastVisits compared =
                  testing::CompareFastVisits(fast.visits, plain.visits, [&](const Visit& visit) {
                    return matcher->Contains(FilterLineText(visit.raw, stop));
                  });
              ASSERT_FALSE(compared.wrongly_over)
                  << "line " << plain.visits[*compared.wrongly_over].line << " passed over";
              ASSERT_FALSE(compared.foreign)
                  << "a line visited that the plain cutting did not visit";
            }
          }
        }
      }
    }
  }
}

// A keyword split over short lines and the line they are joined with, the pair's candidate in
// the last of them, after a stretch without candidates: the candidate's line alone is not
// wanted, the joined line is, wherever the lines fall in the blocks the scan takes. Lines with
// candidates that are not wanted on their own stand around it.
TEST(LineScan, ACandidateInALineJoinedWithShortLinesBeforeItIsNotPassedOver) {
  const std::string keyword = "\xEA\x69\x97\xD9";  // 麒麟, its pair 0x97 0xD9
  const KeywordMatcher matcher(keyword, MatchMode::kBytes);
  const LineSelector selector(keyword);
  ASSERT_TRUE(selector.pair().has_value());
  const std::string unwanted = "\x97\xD9zz\xFE\x41";  // a candidate, not the keyword
  const std::vector<std::vector<std::string>> splits = {
      {"\xEA\x69"}, {"\xEA"}, {"\xEA", "\x69"}, {"", "\xEA\x69"}};
  for (std::size_t offset = 0; offset < 140; ++offset) {
    for (const std::vector<std::string>& shorts : splits) {
      std::string text;
      for (int i = 0; i < 6; ++i) text += std::string(100, 'a') + "\xFE\x41";
      text += std::string(offset, 'b') + "\xFE\x41" + unwanted;
      for (const std::string& line : shorts) text += line + "\xFE\x41";
      text += std::string(keyword.substr(keyword.size() - 2)) + "zz\xFE\x41" + unwanted;
      text += std::string(300, 'c') + "\xFE\x41" + unwanted + std::string(300, 'c');
      const std::string document = testing::MakeDocument(text);
      SCOPED_TRACE(::testing::Message() << "offset " << offset << ", " << shorts.size()
                                        << " short lines");
      const ScanRun plain = ReadWith(document, selector, LineWanted::Scan::kPlain, matcher, -1);
      const ScanRun fast = ReadWith(document, selector, LineWanted::Scan::kFast, matcher, -1);
      ASSERT_EQ(fast.progress, plain.progress);
      StopFlag stop{false};
      const testing::FastVisits compared =
          testing::CompareFastVisits(fast.visits, plain.visits, [&](const Visit& visit) {
            return matcher.Contains(FilterLineText(visit.raw, stop));
          });
      ASSERT_FALSE(compared.wrongly_over)
          << "line " << plain.visits[*compared.wrongly_over].line << " passed over";
      ASSERT_FALSE(compared.foreign) << "a line visited that the plain cutting did not visit";
    }
  }
}

// Documents shaped like a record-heavy archive at every record density: large, many short lines,
// a share of the bytes in record payloads, kanji from the whole table, line ends whose kind
// byte is 0xFE (alone and in runs of empty lines). The fast scan counts whole stretches of such
// lines without cutting them; with selectors made with and without a sample of the text, it
// visits lines the plain cutting visits, with the same numbers, among them every one whose
// filtered text holds the keyword, and reports the same progress.
TEST(LineScan, FastScanKeepsToThePlainCuttingAtEveryRecordDensity) {
  std::mt19937 random(9001);
  // 麒麟, 鰻丼, 蹴鞠, digits, ASCII; planted among the kanji.
  const std::vector<std::string> keywords = {"\xEA\x69\x97\xD9", "\x89\x56\x98\xA5",
                                             "\x8F\x52\x8B\x66", "1999", "FAX"};
  std::map<std::string, std::ptrdiff_t> held;  // lines that hold each keyword
  // Sampled selectors without a pair that count the blocks without candidates in one pass, as
  // with a pair (LineSelector::sparse_candidates): the scan takes both ways without a pair.
  int cold_without_pair = 0;
  int masks_without_pair = 0;
  for (const unsigned density : {5u, 10u, 20u, 33u, 40u, 50u, 60u}) {
    for (int round = 0; round < 6; ++round) {
      // Round 3 has more lines than the line numbers go up to.
      const std::string choices =
          RandomBytes(random, round == 3 ? 2500000 : 20000 + random() % 180000);
      testing::ChoiceBytes choice(choices);
      const std::string text = testing::MakeRecordHeavyText(choice, density, keywords);
      if (round == 3) {
        const std::vector<bool> ends = LineEndsByteByByte(
            reinterpret_cast<const unsigned char*>(text.data()), text.size(), false);
        ASSERT_GT(std::count(ends.begin(), ends.end(), true), kMaxLineNumber);
      }
      const std::int64_t counted =
          round == 5 ? static_cast<std::int64_t>(random() % (text.size() + 8)) : -1;
      const std::string document = testing::MakeDocument(text, counted);
      TextSample sample;
      sample.Add(std::string_view(text).substr(0, 64 * 1024));
      // A sample without the keywords' bytes: their candidates are rare in it, so a keyword
      // without a pair is scanned without masks too.
      TextSample plain_sample;
      for (int line = 0; line < 1000; ++line) plain_sample.Add(std::string(62, 'a') + "\xFE\x41");
      const TextSample* const samples[] = {nullptr, &sample, &plain_sample};
      for (const std::string& keyword : keywords) {
        const KeywordMatcher matcher(keyword, MatchMode::kBytes);
        for (const TextSample* const sampled : samples) {
          const LineSelector selector(keyword, sampled);
          if (!selector.scanner().paired()) {
            ++(selector.sparse_candidates() ? cold_without_pair : masks_without_pair);
          }
          SCOPED_TRACE(::testing::Message()
                       << "density " << density << " round " << round << " keyword "
                       << ::testing::PrintToString(keyword)
                       << (sampled == &sample ? " sampled" : sampled != nullptr ? " plain" : ""));
          const int end_after = round == 4 ? 2 : -1;
          const testing::BothWays both =
              testing::ReadBothWays(document, selector, matcher, end_after);
          const ScanRun& plain = both.plain;
          ASSERT_EQ(both.fast.status, plain.status);
          ASSERT_EQ(both.fast.progress, plain.progress);
          const testing::FastVisits& compared = both.compared;
          ASSERT_FALSE(compared.wrongly_over)
              << "line " << plain.visits[*compared.wrongly_over].line << " passed over";
          ASSERT_FALSE(compared.foreign) << "a line visited that the plain cutting did not visit";
          held[keyword] += static_cast<std::ptrdiff_t>(both.holding);
        }
      }
    }
  }
  // Every keyword is in the text: the comparisons are not of empty lists.
  for (const std::string& keyword : keywords) EXPECT_GT(held[keyword], 100) << keyword;
  if (ByteScanner::Units().front() == "avx2") {
    EXPECT_GT(cold_without_pair, 0);
  }
  EXPECT_GT(masks_without_pair, 0);
}

}  // namespace
}  // namespace sagasu::engine
