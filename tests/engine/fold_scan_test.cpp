// The line selector of a width-folded keyword (LineSelector::FoldedWidth) against the full
// filter and the folded matcher, and the fast line scan with it against the plain reading that
// filters and matches every line.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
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
#include "fixtures/record_maker.h"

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

// Whether a raw line meets the pair's condition somewhere, the line followed by line ends (the
// condition as ByteScanner says it).
bool MeetsPair(const BytePair& pair, std::string_view line) {
  const std::string padded = std::string(line) + "\xFE\xFE";
  const auto* t = reinterpret_cast<const unsigned char*>(padded.data());
  for (std::size_t i = 0; i < line.size(); ++i) {
    const bool next_ok = t[i + 1] == pair.next || t[i + 1] >= 0xFD || t[i + 1] <= 0x1F;
    if ((t[i] == pair.lead && next_ok) ||
        (t[i] == 0x1F &&
         (t[i + 1] == 0xFE || t[i + 2] == 0x07 || t[i + 2] == 0x09 || t[i + 2] == 0xFE))) {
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
// and every line that holds one holds a byte of each candidate set and meets the pair's
// condition, as the fast scan counts on. With and without a sample of text.
TEST(FoldedSelector, NeverPassesOverALineWhoseTextHoldsTheKeyword) {
  std::mt19937 random(271828);
  TextSample sample;
  for (int i = 0; i < 200; ++i) sample.Add(RandomLine(random));
  StopFlag stop{false};
  int held = 0;
  int passed_over = 0;
  int with_pair = 0;
  std::map<std::size_t, int> set_sizes;
  for (int round = 0; round < 20000; ++round) {
    std::string keyword = RandomKeyword(random);
    const std::string line = RandomLine(random);
    const std::string text = FilterLineText(line, stop);
    if (round % 4 != 0 && text.size() >= 2) {
      // From the filtered text, in another width: often where the filter put bytes side by side
      // that are apart in the line, or bytes the filter wrote.
      keyword = Reformed(random, text.substr(random() % (text.size() - 1), 1 + random() % 4));
    }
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
    }
  }
  // The test means something only when lines of both kinds occur, and pairs among them.
  EXPECT_GT(held, 1000);
  EXPECT_GT(passed_over, 1000);
  EXPECT_GT(with_pair, 50);
  EXPECT_GT(set_sizes.size(), 2u);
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

}  // namespace
}  // namespace sagasu::engine
