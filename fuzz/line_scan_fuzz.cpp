// Fuzz target for the fast line scan and the line selector. The input drives a maker of text
// areas built of the line filter's records of every kind (short and empty lines, 0xFE kind
// bytes, a last line without its line end); byte 0 chooses the keyword's length (1 to 4) and
// bit 7 of byte 0 a size field that cuts the text short, and the keyword is taken from the made
// text itself. Bit 5 of byte 0 chooses the match mode: byte for byte with the keyword's
// selector, or width-folded with the folded selector (LineSelector::FoldedWidth); folded, each
// character of the keyword is written in one of its forms (FoldedForms, chosen by the last
// bytes of the input), and the text gets characters of both widths after some of its line
// ends. With bit 4 of byte 0, the selector is chosen with a sample of text (the made text, then
// none, 4 or 8 lines that hold the keyword, as the last bytes of the input choose), as a search
// chooses it: its pair, pair sets and candidates, and whether the pair sets' hits are dense
// (LineSelector::dense_pairs), which picks the way of the fast scan. The fast scan must visit
// lines the plain per-line cutting visits, with their numbers, and among them every one whose
// filtered text holds the keyword, with the progress and end of the plain cutting; and no line
// the selector passes over may hold the keyword once filtered.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "engine/document_reader.h"
#include "engine/keyword_matcher.h"
#include "engine/line_filter.h"
#include "engine/line_select.h"
#include "engine/types.h"
#include "engine/width_fold.h"
#include "fixtures/fast_visits.h"
#include "fixtures/record_maker.h"

namespace {

using namespace sagasu::engine;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "line_scan_fuzz: %s\n", what);
  std::abort();
}

struct Outcome {
  ReadStatus status = ReadStatus::kDone;
  std::vector<std::pair<int, std::string>> visits;
  std::vector<std::uint32_t> progress;
  bool operator==(const Outcome&) const = default;
};

// The visitor ends the document at the `end_after`-th line whose filtered text holds the
// keyword (never when 0), so both ways end at the same line.
Outcome Read(std::string_view document, const LineSelector& selector, LineWanted::Scan scan,
             const KeywordMatcher& matcher, std::size_t end_after) {
  Outcome out;
  StopFlag stop{false};
  std::size_t holding = 0;
  out.status = ReadDocumentLines(
                   document, stop,
                   [&](int line, std::string_view raw) {
                     out.visits.emplace_back(line, std::string(raw));
                     if (matcher.Contains(FilterLineText(raw, stop))) ++holding;
                     return end_after != 0 && holding == end_after;
                   },
                   [&](std::uint32_t counted, std::uint32_t) { out.progress.push_back(counted); },
                   LineWanted{selector, scan})
                   .status;
  return out;
}

// Characters of both widths: katakana with and without voicing marks, the marks alone,
// full-width ASCII and digits, and the forms of bytes the filter writes.
constexpr std::string_view kWidths[] = {
    "\xB6",     "\xDE",     "\xDF",     "\xCA",     "\xB3",     "\xBC",     "\xB0",     "\xC4",
    "\x83\x4B", "\x83\x4A", "\x83\x56", "\x81\x5B", "\x83\x67", "\x83\x70", "\x83\x94", "\x81\x4A",
    "\x82\x60", "\x82\x62", "\x82\x77", "\x82\x4F", "\x82\x50", "\x82\x58", "\x81\x62", "\x81\x7C",
    "\x81\x7B", "\x83\x74", "\x83\x40", "\xCC",     "\xA7",     "\xB2",     "\xD9"};

// The keyword with each folded character written in the form chosen by the next byte of
// `choice`.
std::string Reformed(std::string_view keyword, sagasu::testing::ChoiceBytes& choice) {
  std::vector<FoldedChar> chars;
  FoldWidth(keyword, chars);
  std::string out;
  for (const FoldedChar& c : chars) {
    const std::vector<std::string> forms = FoldedForms(c.code);
    out += forms[choice.Below(static_cast<unsigned>(forms.size()))];
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  sagasu::testing::ChoiceBytes choice(input.substr(2));
  std::string text = sagasu::testing::MakeRecordText(choice);
  const bool folded = (data[0] & 0x20) != 0;
  // Folded: the last bytes of the input choose the forms, as the bytes before them the records.
  sagasu::testing::ChoiceBytes forms(input.substr(size > 10 ? size - 8 : 2));
  if (folded) {
    for (std::size_t at = text.find('\xFE'); at != std::string::npos && at + 2 <= text.size();
         at = text.find('\xFE', at + 2)) {
      const unsigned pick = forms.Below(2 * std::size(kWidths));
      if (pick < std::size(kWidths)) text.insert(at + 2, kWidths[pick]);
    }
  }
  const std::int64_t counted =
      (data[0] & 0x80) != 0 ? static_cast<std::int64_t>(data[1]) * 7 % (text.size() + 3) : -1;
  const std::string document = sagasu::testing::MakeDocument(text, counted);

  std::string keyword = "a";
  const std::size_t length = 1 + (data[0] & 3);
  if (text.size() > length) {
    keyword = text.substr(data[1] % (text.size() - length), length);
    if (keyword.find('\xFE') != std::string::npos) keyword = " ";
  }
  if (folded) keyword = Reformed(keyword, forms);
  TextSample sample;
  const bool sampled = (data[0] & 0x10) != 0;
  if (sampled) {
    sample.Add(text);
    for (unsigned i = forms.Below(3) * 4; i > 0; --i) sample.Add(keyword + "\xFE\x41");
  }
  const TextSample* const given = sampled ? &sample : nullptr;
  const LineSelector selector =
      folded ? LineSelector::FoldedWidth(keyword, given) : LineSelector(keyword, given);
  const KeywordMatcher matcher(keyword, folded ? MatchMode::kFoldWidth : MatchMode::kBytes);
  const std::size_t end_after = (data[0] & 0x40) != 0 ? 1 + (data[0] >> 2 & 3) : 0;

  const Outcome plain = Read(document, selector, LineWanted::Scan::kPlain, matcher, end_after);
  const Outcome fast = Read(document, selector, LineWanted::Scan::kFast, matcher, end_after);
  if (fast.status != plain.status) Fail("status differs");
  if (fast.progress != plain.progress) Fail("progress differs");
  StopFlag stop{false};
  const sagasu::testing::FastVisits compared = sagasu::testing::CompareFastVisits(
      fast.visits, plain.visits, [&](const std::pair<int, std::string>& visit) {
        return matcher.Contains(FilterLineText(visit.second, stop));
      });
  if (compared.wrongly_over) Fail("the fast scan passed over a line that holds the keyword");
  if (compared.foreign) Fail("the fast scan visited a line the plain cutting did not");

  // Every line, filtered: one the selector passes over never holds the keyword.
  ReadDocumentLines(document, stop, [&](int, std::string_view raw) {
    if (!selector.Wants(raw) && matcher.Contains(FilterLineText(raw, stop))) {
      Fail("a line passed over holds the keyword");
    }
    return false;
  });
  return 0;
}
