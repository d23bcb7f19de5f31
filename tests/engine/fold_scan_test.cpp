// The line selector of a width-folded keyword (LineSelector::FoldedWidth) against the full
// filter and the folded matcher, and the fast line scan with it against the plain reading that
// filters and matches every line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "engine/byte_scan.h"
#include "engine/cp932.h"
#include "engine/document_reader.h"
#include "engine/keyword_matcher.h"
#include "engine/line_filter.h"
#include "engine/line_select.h"
#include "engine/result_line.h"
#include "engine/width_fold.h"
#include "fixtures/fast_visits.h"
#include "fixtures/pair_model.h"
#include "fixtures/record_maker.h"
#include "fixtures/scan_runs.h"

namespace sagasu::engine {
namespace {

using namespace std::string_literals;

std::string Sjis(std::string_view utf8) { return Utf8ToCp932(utf8).value(); }

std::string RandomBytes(std::mt19937& random, std::size_t n) {
  std::string bytes(n, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
  return bytes;
}

// Text in both widths: katakana with and without voicing marks, the marks alone, full-width and
// half-width punctuation, full-width ASCII and digits, and the bytes of what the filter writes
// (digits, "|", "-", "+", spaces, ファイル of "このファイルは表示できません").
const std::vector<std::string>& Alphabet() {
  static const std::vector<std::string> alphabet = [] {
    std::vector<std::string> out;
    for (const char* utf8 :
         {"ｶ",  "ﾞ",  "ﾟ",  "ﾊ",  "ｳ",  "ｼ",  "ｰ",  "ﾄ",  "ﾃ",  "ﾀ",  "ﾌ",  "ｧ",  "ｲ",  "ﾙ",
          "ガ", "カ", "シ", "ー", "ト", "デ", "タ", "パ", "ヴ", "フ", "ァ", "イ", "ル", "゛",
          "゜", "a",  "A",  "Ａ", "ｘ", "X",  "Ｘ", "F",  "Ｆ", "0",  "０", "1",  "１", "9",
          "９", "|",  "｜", "-",  "－", "+",  "＋", " ",  "｢",  "「", "表", "示"}) {
      out.push_back(Sjis(utf8));
    }
    return out;
  }();
  return alphabet;
}

// A keyword of 1 to 4 characters of the alphabet.
std::string RandomKeyword(std::mt19937& random) {
  std::string keyword;
  for (std::size_t i = 1 + random() % 4; i > 0; --i) {
    keyword += Alphabet()[random() % Alphabet().size()];
  }
  return keyword;
}

// The same keyword with each folded character written in one of its forms, chosen at random:
// a keyword in another width than the text that holds it.
std::string Reformed(std::mt19937& random, std::string_view keyword) {
  std::vector<FoldedChar> chars;
  FoldWidth(keyword, chars);
  std::string out;
  for (const FoldedChar& c : chars) {
    const std::vector<std::string> forms = FoldedForms(c.code);
    out += forms[random() % forms.size()];
  }
  return out;
}

// In three rounds of four (not in `round` 0, 4, 8, ...), a piece of 1 to 4 bytes of the filtered
// text `text` in another width: often where the filter put bytes side by side that are apart in
// the line, or bytes the filter wrote. Else, and for a text of fewer than 2 bytes, `keyword`.
std::string KeywordOfText(std::mt19937& random, int round, std::string_view text,
                          std::string keyword) {
  if (round % 4 == 0 || text.size() < 2) return keyword;
  return Reformed(random, text.substr(random() % (text.size() - 1), 1 + random() % 4));
}

// A raw line of record pieces of every kind and pieces of the alphabet.
std::string RandomLine(std::mt19937& random) {
  const std::string choices = RandomBytes(random, 8 + random() % 120);
  testing::ChoiceBytes choice(choices);
  std::string line;
  while (!choice.empty()) {
    if (choice.Below(3) == 0) {
      line += Alphabet()[choice.Below(static_cast<unsigned>(Alphabet().size()))];
    } else {
      testing::AppendRecordPiece(choice, line);
    }
  }
  return line;
}

using testing::IsLead;
using testing::IsNext;
using testing::PairHolds;

// Whether a raw line meets the pair's condition somewhere, the line followed by line ends.
template <class Pair>
bool MeetsPair(const Pair& pair, std::string_view line) {
  const std::string padded = std::string(line) + "\xFE\xFE";
  const auto* t = reinterpret_cast<const unsigned char*>(padded.data());
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (PairHolds(pair, t + i)) return true;
  }
  return false;
}

// The same where the scan looks for it: byte i of the line as byte 3 of a block, after a line
// end and its kind byte (as in a document) and followed by line ends, so that every byte
// PassedOverPairHits may look at is in the block; a hit it passes over does not count.
template <class Pair>
bool MeetsPairInABlock(const Pair& pair, std::string_view line) {
  const std::string padded =
      "\x20\xFE\x20" + std::string(line) + std::string(ByteScanner::kBlock + 2, '\xFE');
  const auto* bytes = reinterpret_cast<const unsigned char*>(padded.data());
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (PairHolds(pair, bytes + i + 3) && PassedOverPairHits(pair, bytes + i, 1u << 3) == 0) {
      return true;
    }
  }
  return false;
}

bool HoldsOneOf(std::string_view line, const std::string& set) {
  return line.find_first_of(set) != std::string_view::npos;
}

struct FoldSelectCase {
  const char* name;
  std::string keyword;  // UTF-8
  std::string line;     // raw CP932 bytes
  bool holds;           // the line's filtered text holds a folded occurrence
  bool wanted;
  friend void PrintTo(const FoldSelectCase& c, std::ostream* os) { *os << c.name; }
};

// A line with a 0x1E 0x03 record whose count is 0x15 bytes, and the 0x1F 0x09 record that
// writes the count out.
const std::string kCountLine(
    "\x6C\x03\x13\x58\x12\x05\x79\x0D\x02\xB8\x0A\x61\x1E\x03\xB7\x84\xD5\xFF\x15\x5E"
    "\x11\x5E\x0D\x20\x95\x30\x83\xA6\x11\x4D\xB7\x00\x31\x0A\x31\x2D\x0A\x31\x0A\x2D"
    "\x39\x43\x0D\x43\x95\x0D",
    46);
const std::string kWrappedText("\x1F\x00\x09\x74\x59\xDA\x00\x00\x00", 9);

class FoldedSelectorTest : public ::testing::TestWithParam<FoldSelectCase> {};

TEST_P(FoldedSelectorTest, Wants) {
  const FoldSelectCase& c = GetParam();
  const std::string keyword = Sjis(c.keyword);
  StopFlag stop{false};
  // The case says what the filter and the matcher make of the line, and is checked first.
  ASSERT_EQ(KeywordMatcher(keyword, MatchMode::kFoldWidth).Contains(FilterLineText(c.line, stop)),
            c.holds);
  EXPECT_EQ(LineSelector::FoldedWidth(keyword).Wants(c.line), c.wanted);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FoldedSelectorTest,
    ::testing::Values(
        FoldSelectCase{"HalfWidthKeywordFullWidthLine", "ｼｰﾄ", Sjis("表シート"), true, true},
        FoldSelectCase{"FullWidthKeywordHalfWidthLine", "シート", Sjis("ｼｰﾄ1"), true, true},
        FoldSelectCase{"MixedWidths", "シート", Sjis("ｼーﾄ"), true, true},
        FoldSelectCase{"VoicedFromMark", "ガ", Sjis("ｶﾞ"), true, true},
        FoldSelectCase{"SemiVoicedFromMark", "ﾊﾟ", Sjis("パン"), true, true},
        FoldSelectCase{"VuFromU", "ヴ", Sjis("ｳﾞ"), true, true},
        FoldSelectCase{"FullWidthAsciiKeyword", "ＦＡＸ", "FAX 03"s, true, true},
        FoldSelectCase{"FullWidthAsciiLine", "FAX", Sjis("ＦＡＸ"), true, true},
        FoldSelectCase{"AFormMissing", "シート", Sjis("シー"), false, false},
        FoldSelectCase{"FormsApart", "シート", Sjis("シ ート"), false, false},
        FoldSelectCase{"FormsApartInTheOtherWidth", "ｼｰﾄ", Sjis("ｼ-ｰﾄ"), false, false},
        FoldSelectCase{"BytesOfAFormApart", "ガ", "\x83 \x4B"s, false, false},
        // A record between two forms, which the filter passes over: they stand side by side.
        FoldSelectCase{"RecordBetweenForms", "ｼｰﾄ", Sjis("シ") + "\x12\x05\x00"s + Sjis("ート"),
                       true, true},
        // "2" is the count of the 0x1E 0x03 record, written out by the 0x1F 0x09 record.
        FoldSelectCase{"DigitsWrittenAsACount", "２１", kCountLine + kWrappedText, true, true},
        FoldSelectCase{"NoCountWithoutTheRecord", "２１", kCountLine, false, false},
        FoldSelectCase{"RuledLineCross", "＋", "\xFD\x2F"s, true, true},
        FoldSelectCase{"RuledLineBar", "｜", "\xFD\x23"s, true, true},
        FoldSelectCase{"FileFromCannotShow", "ﾌｧｲﾙ", "\x01\x30\x0A"s, true, true},
        FoldSelectCase{"CannotShowNeedsTheWholeCode", "ﾌｧｲﾙ", "\x01\x30\x41"s, false, false},
        FoldSelectCase{"KanjiAsTheExactKeyword", "一太郎", Sjis("一太郎です"), true, true},
        FoldSelectCase{"KanjiApart", "一太郎", Sjis("一太 郎"), false, false}),
    [](const auto& p) { return std::string(p.param.name); });

// Random lines of record pieces and text in both widths, random keywords of that text in any
// width: a line the folded selector passes over never holds a folded occurrence once filtered,
// and every line that holds one holds a byte of each candidate set and meets the condition of
// the pair or of the pair sets, as the fast scan counts on. With and without a sample of text.
TEST(FoldedSelector, NeverPassesOverALineWhoseTextHoldsTheKeyword) {
  std::mt19937 random(271828);
  TextSample sample;
  for (int i = 0; i < 200; ++i) sample.Add(RandomLine(random));
  StopFlag stop{false};
  int held = 0;
  int passed_over = 0;
  int with_pair = 0;
  int with_pair_sets = 0;
  std::map<std::size_t, int> set_sizes;
  for (int round = 0; round < 20000; ++round) {
    std::string drawn = RandomKeyword(random);
    const std::string line = RandomLine(random);
    const std::string text = FilterLineText(line, stop);
    const std::string keyword = KeywordOfText(random, round, text, std::move(drawn));
    const KeywordMatcher matcher(keyword, MatchMode::kFoldWidth);
    for (const bool sampled : {false, true}) {
      const LineSelector selector = LineSelector::FoldedWidth(keyword, sampled ? &sample : nullptr);
      ASSERT_FALSE(selector.all()) << ::testing::PrintToString(keyword);
      set_sizes[selector.candidates().size()]++;
      ASSERT_LE(selector.candidates().size(), ByteScanner::kMaxCandidates);
      ASSERT_LE(selector.second_candidates().size(), ByteScanner::kMaxCandidates);
      const bool holds = matcher.Contains(text);
      const bool wanted = selector.Wants(line);
      SCOPED_TRACE(::testing::PrintToString(keyword) + " in " + ::testing::PrintToString(line) +
                   (sampled ? " sampled" : ""));
      ASSERT_TRUE(wanted || !holds);
      if (!wanted) ++passed_over;
      if (!holds) continue;
      ++held;
      EXPECT_TRUE(HoldsOneOf(line, selector.candidates()));
      if (!selector.second_candidates().empty()) {
        EXPECT_TRUE(HoldsOneOf(line, selector.second_candidates()));
      }
      if (selector.pair()) {
        ++with_pair;
        EXPECT_TRUE(MeetsPair(*selector.pair(), line));
      }
      if (selector.pair_sets()) {
        ++with_pair_sets;
        EXPECT_FALSE(selector.pair());
        EXPECT_TRUE(MeetsPair(*selector.pair_sets(), line));
      }
    }
  }
  // The test means something only when lines of both kinds occur, and pairs among them.
  EXPECT_GT(held, 1000);
  EXPECT_GT(passed_over, 1000);
  EXPECT_GT(with_pair, 50);
  EXPECT_GT(with_pair_sets, 50);
  EXPECT_GT(set_sizes.size(), 2u);
}

// Every line whose filtered text holds a folded keyword with a pair or pair sets meets their
// condition somewhere where the scan looks for it, followed by line ends: random lines of
// record pieces and text in both widths, keywords of their filtered text in any width (so they
// often stand where the filter put bytes side by side that are apart in the line), with and
// without a sample of text.
TEST(FoldedSelector, EveryLineThatHoldsTheKeywordMeetsThePairsCondition) {
  std::mt19937 random(1414);
  TextSample sample;
  for (int i = 0; i < 200; ++i) sample.Add(RandomLine(random));
  StopFlag stop{false};
  int held = 0;
  int held_with_sets = 0;
  int apart = 0;  // lines that hold the keyword without a lead right before a next byte
  for (int round = 0; round < 30000; ++round) {
    const std::string line = RandomLine(random);
    if (line.find('\xFE') != std::string::npos) continue;
    const std::string text = FilterLineText(line, stop);
    const std::string keyword = KeywordOfText(random, round, text, RandomKeyword(random));
    const KeywordMatcher matcher(keyword, MatchMode::kFoldWidth);
    if (!matcher.Contains(text)) continue;
    for (const bool sampled : {false, true}) {
      const LineSelector selector = LineSelector::FoldedWidth(keyword, sampled ? &sample : nullptr);
      SCOPED_TRACE(::testing::PrintToString(keyword) + " in " + ::testing::PrintToString(line) +
                   (sampled ? " sampled" : ""));
      if (selector.pair()) {
        ++held;
        ASSERT_TRUE(MeetsPairInABlock(*selector.pair(), line));
      }
      if (const std::optional<PairSets>& sets = selector.pair_sets()) {
        ++held_with_sets;
        ASSERT_TRUE(MeetsPairInABlock(*sets, line));
        bool side_by_side = false;
        for (std::size_t i = 0; i + 1 < line.size(); ++i) {
          side_by_side = side_by_side || (IsLead(*sets, static_cast<unsigned char>(line[i])) &&
                                          IsNext(*sets, static_cast<unsigned char>(line[i + 1])));
        }
        if (!side_by_side) ++apart;
      }
    }
  }
  EXPECT_GT(held, 1000);
  EXPECT_GT(held_with_sets, 1000);
  EXPECT_GT(apart, 100);
}

// Pair sets: a folded keyword whose forms share no two adjacent bytes gets the bytes at one place
// of its forms (where two characters meet, or two places of every form of a character), chosen
// by the sample; each lead is a byte no code writes and no code byte, each next byte one no code
// writes after text. An exact keyword, or one with a pair, gets none.
TEST(FoldedSelector, ThePairSetsStandWhereTheFormsDiffer) {
  // シ (83 56, ｼ BC) then ー (81 5B, ｰ B0): no pair; the sets where シ and ー meet come first
  // without a sample (their leads are as common as those where ー and ト meet).
  const LineSelector sheet = LineSelector::FoldedWidth(Sjis("シート"));
  EXPECT_FALSE(sheet.pair());
  ASSERT_TRUE(sheet.pair_sets());
  EXPECT_EQ(sheet.pair_sets()->leads, "\x56\xBC");
  EXPECT_EQ(sheet.pair_sets()->nexts, "\x81\xB0");
  EXPECT_FALSE(sheet.dense_pairs());
  // A text where 0x56 and 0xBC often end a run of text: the sets where ー and ト meet.
  TextSample sample;
  for (int i = 0; i < 200; ++i) sample.Add("\x83\x56\x1E\xBC\xFE\x41\x83\x41");
  const LineSelector sampled = LineSelector::FoldedWidth(Sjis("シート"), &sample);
  ASSERT_TRUE(sampled.pair_sets());
  EXPECT_EQ(sampled.pair_sets()->leads, "\x5B\xB0");
  EXPECT_EQ(sampled.pair_sets()->nexts, "\x83\xC4");
  // Two places of every form of ガ (83 4B, ｶﾞ B6 DE), but 0x83 is written by the 0x01 code (in
  // "このファイルは表示できません"): no sets. Nor for ﾌｧｲﾙ, whose leads are all written by it.
  EXPECT_FALSE(LineSelector::FoldedWidth(Sjis("ガ")).pair_sets());
  EXPECT_FALSE(LineSelector::FoldedWidth(Sjis("ﾌｧｲﾙ")).pair_sets());
  EXPECT_FALSE(LineSelector::FoldedWidth(Sjis("ﾌｧｲﾙ")).pair());
  // Digits: written by the count records.
  EXPECT_FALSE(LineSelector::FoldedWidth(Sjis("１９")).pair_sets());
  // パン: パ (83 70, ﾊﾟ CA DF) inside, the leads 0x83 and 0xCA; where パ and ン (83 93, ﾝ DD)
  // meet, 0x70 and 0xDF.
  const LineSelector pan = LineSelector::FoldedWidth(Sjis("パン"));
  ASSERT_TRUE(pan.pair_sets());
  EXPECT_EQ(pan.pair_sets()->leads, "\x70\xDF");
  EXPECT_EQ(pan.pair_sets()->nexts, "\x83\xDD");
  // ＦＡＸ and FAX alike.
  for (const char* keyword : {"ＦＡＸ", "FAX"}) {
    const LineSelector fax = LineSelector::FoldedWidth(Sjis(keyword));
    EXPECT_FALSE(fax.pair());
    ASSERT_TRUE(fax.pair_sets());
    EXPECT_EQ(fax.pair_sets()->leads, "F\x65");
    EXPECT_EQ(fax.pair_sets()->nexts, "A\x82");
  }
  // Kanji have one form: a pair.
  EXPECT_TRUE(LineSelector::FoldedWidth(Sjis("麒麟")).pair());
  EXPECT_FALSE(LineSelector::FoldedWidth(Sjis("麒麟")).pair_sets());
  // Exact keywords never get sets.
  for (const char* keyword : {"シート", "ｼｰﾄ", "FAX", "ﾃﾞｰﾀ"}) {
    EXPECT_FALSE(LineSelector(Sjis(keyword)).pair_sets()) << keyword;
    EXPECT_FALSE(LineSelector(Sjis(keyword), &sample).pair_sets()) << keyword;
  }
  // The scanner takes the sets where its unit can.
  EXPECT_EQ(sheet.scanner().paired(),
            sheet.scanner().unit() == "avx2" || sheet.scanner().unit() == "scalar");
}

// The pair sets' hits are dense when more than one line per kDensePairBytes of the sample meets
// their condition and holds a byte of the second set: a sample of lines that hold the keyword,
// not one of other text, nor no sample. Only the sets get the mark.
TEST(FoldedSelector, PairSetsAreDenseWhereTheSampleHoldsTheirHitsOften) {
  const std::string keyword = Sjis("ﾃﾞｰﾀ");
  TextSample dense;
  TextSample sparse;
  TextSample other;
  const std::string filler(3 * LineSelector::kDensePairBytes, 'a');
  for (int i = 0; i < 100; ++i) {
    dense.Add(Sjis("この") + Sjis(i % 2 == 0 ? "データ" : "ﾃﾞｰﾀ") + "\xFE\x41");
    sparse.Add(Sjis("この") + Sjis("データ") + "\xFE\x41" + filler + "\xFE\x41");
    other.Add(Sjis("これは表です") + "\xFE\x41");
  }
  ASSERT_TRUE(LineSelector::FoldedWidth(keyword, &dense).pair_sets());
  EXPECT_TRUE(LineSelector::FoldedWidth(keyword, &dense).dense_pairs());
  ASSERT_TRUE(LineSelector::FoldedWidth(keyword, &sparse).pair_sets());
  EXPECT_FALSE(LineSelector::FoldedWidth(keyword, &sparse).dense_pairs());
  ASSERT_TRUE(LineSelector::FoldedWidth(keyword, &other).pair_sets());
  EXPECT_FALSE(LineSelector::FoldedWidth(keyword, &other).dense_pairs());
  EXPECT_FALSE(LineSelector::FoldedWidth(keyword).dense_pairs());
  // A pair is never dense, nor an exact keyword's.
  TextSample kanji;
  for (int i = 0; i < 100; ++i) kanji.Add(Sjis("麒麟") + "\xFE\x41");
  EXPECT_FALSE(LineSelector::FoldedWidth(Sjis("麒麟"), &kanji).dense_pairs());
  EXPECT_FALSE(LineSelector(Sjis("麒麟"), &kanji).dense_pairs());
  EXPECT_FALSE(LineSelector(keyword, &dense).dense_pairs());
}

// Every form of every character of the keyword gives a line the selector wants, whatever mix of
// widths the line has.
TEST(FoldedSelector, WantsEveryMixOfWidths) {
  std::mt19937 random(1618);
  for (const char* utf8 : {"シート", "ﾃﾞｰﾀ", "ＦＡＸ", "FAX", "麒麟", "データベース", "ｶﾞﾊﾟｳﾞ",
                           "１９９９", "｢ｰ｣", "'\"", "ﾌｧｲﾙ"}) {
    const std::string keyword = Sjis(utf8);
    const LineSelector selector = LineSelector::FoldedWidth(keyword);
    const KeywordMatcher matcher(keyword, MatchMode::kFoldWidth);
    for (int i = 0; i < 50; ++i) {
      const std::string line = "x" + Reformed(random, keyword) + "y";
      SCOPED_TRACE(::testing::PrintToString(line));
      ASSERT_TRUE(matcher.Contains(line));
      EXPECT_TRUE(selector.Wants(line));
      EXPECT_TRUE(HoldsOneOf(line, selector.candidates()));
    }
  }
}

// What a search of a document finds: its result entries as bytes.
std::vector<std::string> Entries(std::string_view document, const KeywordMatcher& matcher,
                                 DocumentOptions options, bool plain_every_line) {
  struct Sink : ResultSink {
    std::vector<std::string> entries;
    void Append(const EntryView& entry) override {
      entries.push_back(std::to_string(static_cast<int>(entry.kind)) + ":" +
                        std::to_string(entry.line) + ":" + std::string(entry.text));
    }
    void CountHit() override {}
  } sink;
  StopFlag stop{false};
  SearchLinesWith(
      [&](const LineVisitor& visit, const LineWanted& wanted) {
        // The reference: every line read the plain way, filtered and matched.
        return ReadDocumentLines(document, stop, visit, {},
                                 plain_every_line
                                     ? LineWanted{LineSelector::Every(), LineWanted::Scan::kPlain}
                                     : wanted);
      },
      "doc.jaw", matcher, options, sink, stop);
  return sink.entries;
}

// Documents shaped like a record-heavy archive at every record density, with words planted in
// both widths, and documents of record pieces and text in both widths: a folded search with the
// fast scan and the folded selector (chosen with and without a sample) finds exactly the entries
// of the plain reading that filters and matches every line, also when a document ends at its
// first hit line.
TEST(FoldedScan, FindsWhatTestingEveryLineFinds) {
  std::mt19937 random(5772);
  const std::vector<std::string> planted = {
      Sjis("ｼｰﾄ"), Sjis("シート"), Sjis("ﾃﾞｰﾀ"),    Sjis("データ"), Sjis("ＦＡＸ"),
      "FAX",       Sjis("ｶﾞ"),     Sjis("ﾊﾟ"),      Sjis("ｳﾞ"),     Sjis("１９９９"),
      "1999",      Sjis("麒麟"),   Sjis("ﾃﾞｰﾀﾍﾞｰｽ")};
  const std::vector<std::string> keywords = {
      Sjis("シート"), Sjis("ﾃﾞｰﾀ"),         Sjis("ＦＡＸ"), "FAX",
      Sjis("麒麟"),   Sjis("データベース"), Sjis("ガ"),     Sjis("パ"),
      Sjis("ヴ"),     Sjis("１９９９"),     Sjis("０"),     Sjis("ｼｰﾄﾃﾞｰﾀ")};
  std::map<std::string, std::size_t> hits;
  for (const unsigned density : {0u, 5u, 20u, 33u, 50u, 60u}) {
    for (int round = 0; round < 6; ++round) {
      const std::string choices = RandomBytes(random, 20000 + random() % 100000);
      testing::ChoiceBytes choice(choices);
      std::string text;
      if (round >= 4) {
        // Lines of every record kind, with text of both widths at the starts of the lines.
        text = testing::MakeRecordText(choice);
        for (std::size_t at = text.find("\xFE\x41"); at != std::string::npos;
             at = text.find("\xFE\x41", at + 2)) {
          if (random() % 2 == 0) text.insert(at + 2, Alphabet()[random() % Alphabet().size()]);
        }
      } else {
        text = testing::MakeRecordHeavyText(choice, density, planted);
      }
      const std::int64_t counted =
          round == 2 ? static_cast<std::int64_t>(random() % (text.size() + 8)) : -1;
      const std::string document = testing::MakeDocument(text, counted);
      TextSample sample;
      sample.Add(std::string_view(text).substr(0, 64 * 1024));
      for (const std::string& keyword : keywords) {
        for (const bool sampled : {false, true}) {
          const KeywordMatcher matcher(keyword, MatchMode::kFoldWidth, sampled ? &sample : nullptr);
          ASSERT_FALSE(matcher.lines().all());
          SCOPED_TRACE(::testing::Message()
                       << "density " << density << " round " << round << " keyword "
                       << ::testing::PrintToString(keyword) << (sampled ? " sampled" : ""));
          for (const DocumentOptions options : {DocumentOptions{}, DocumentOptions{false, true}}) {
            const std::vector<std::string> expected = Entries(document, matcher, options, true);
            ASSERT_EQ(Entries(document, matcher, options, false), expected);
            hits[keyword] += expected.size();
          }
        }
      }
    }
  }
  // Every keyword is found: the comparisons are not of empty lists.
  for (const std::string& keyword : keywords) {
    EXPECT_GT(hits[keyword], 10u) << ::testing::PrintToString(keyword);
  }
}

using testing::ReadWith;
using testing::ScanRun;
using testing::Visit;

// Documents of record pieces or shaped like a record-heavy archive, with folded keywords planted
// in their forms of every width (so that a line's hit often stands where two characters of the
// keyword meet): with the folded selector chosen without a sample, with a sample of the text and
// with one of lines that hold the keyword (whose pair sets are dense: the way of the masks of a
// group of blocks), the fast scan visits lines the plain cutting visits, with the same numbers,
// and among them every line whose filtered text holds the keyword; it reports the same progress
// and ends the same way.
TEST(FoldedScan, FastScanVisitsEveryLineThePlainCuttingFindsTheKeywordIn) {
  std::mt19937 random(1123);
  const std::vector<std::string> listed = {Sjis("シート"),  Sjis("ﾃﾞｰﾀ"),   Sjis("データベース"),
                                           "FAX",           Sjis("ＦＡＸ"), Sjis("パン"),
                                           Sjis("ｼｰﾄﾃﾞｰﾀ"), Sjis("ガ"),     Sjis("麒麟")};
  std::map<std::string, int> ways;  // how often the scan took each way
  int passed_over = 0;
  int held = 0;
  for (int round = 0; round < 600; ++round) {
    const std::string keyword =
        round % 3 == 2 ? RandomKeyword(random) : listed[random() % listed.size()];
    std::vector<std::string> planted;
    for (int i = 0; i < 6; ++i) planted.push_back(Reformed(random, keyword));
    const std::string choices =
        RandomBytes(random, 2000 + random() % (round % 8 == 0 ? 60000 : 6000));
    testing::ChoiceBytes choice(choices);
    std::string text;
    if (round % 2 == 0) {
      text = testing::MakeRecordHeavyText(choice, static_cast<unsigned>(random() % 60), planted);
    } else {
      // Lines of every record kind, with the keyword or text of both widths at line starts.
      text = testing::MakeRecordText(choice);
      for (std::size_t at = text.find("\xFE\x41"); at != std::string::npos;
           at = text.find("\xFE\x41", at + 2)) {
        if (random() % 3 == 0) {
          text.insert(at + 2, random() % 2 == 0 ? planted[random() % planted.size()]
                                                : Alphabet()[random() % Alphabet().size()]);
        }
      }
    }
    const std::int64_t counted =
        random() % 5 == 0 ? static_cast<std::int64_t>(random() % (text.size() + 8)) : -1;
    const std::string document = testing::MakeDocument(text, counted);
    TextSample text_sample;
    text_sample.Add(text);
    TextSample dense_sample;
    for (const std::string& word : planted) dense_sample.Add("\x81\x40" + word + "\xFE\x41");
    const KeywordMatcher matcher(keyword, MatchMode::kFoldWidth);
    const TextSample* const samples[] = {nullptr, &text_sample, &dense_sample};
    for (const TextSample* sample : samples) {
      const LineSelector selector = LineSelector::FoldedWidth(keyword, sample);
      if (selector.all()) continue;
      ways[selector.pair()          ? "pair"
           : !selector.pair_sets()  ? "bytes"
           : selector.dense_pairs() ? "dense pair sets"
                                    : "pair sets"]++;
      const int end_after = random() % 4 == 0 ? 1 + static_cast<int>(random() % 3) : -1;
      SCOPED_TRACE(::testing::Message()
                   << "round " << round << " keyword " << ::testing::PrintToString(keyword)
                   << (sample == nullptr        ? ""
                       : sample == &text_sample ? " text sample"
                                                : " dense"));
      const testing::BothWays both = testing::ReadBothWays(document, selector, matcher, end_after);
      const ScanRun& plain = both.plain;
      ASSERT_EQ(both.fast.status, plain.status);
      ASSERT_EQ(both.fast.progress, plain.progress);
      const testing::FastVisits& compared = both.compared;
      passed_over += static_cast<int>(compared.passed_over);
      ASSERT_FALSE(compared.wrongly_over)
          << "line " << plain.visits[*compared.wrongly_over].line << " passed over";
      ASSERT_FALSE(compared.foreign) << "a line visited that the plain cutting did not visit";
      held += static_cast<int>(both.holding);
    }
  }
  // Each way is taken, lines are passed over and the keywords are found.
  for (const char* way : {"pair", "bytes", "dense pair sets", "pair sets"}) {
    EXPECT_GT(ways[way], 30) << way;
  }
  EXPECT_GT(passed_over, 0);
  EXPECT_GT(held, 1000);
}

}  // namespace
}  // namespace sagasu::engine
