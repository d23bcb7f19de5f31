// Fuzz target for the document reader and the keyword matcher. The input is a whole document or
// its short form, and holds the keyword (fuzz_document.h). The lines the reader hands on are
// compared with a plain byte-at-a-time model of the reading loop (and of the choice between the
// Ver.5 and the Ver.6 size field), so the chunked line cutting is checked against the rules it
// stands for; every line is then filtered and matched, and each match answer is compared with a
// quadratic model of the matcher. With the keyword's line selector the plain way must visit
// exactly the lines the selector wants, and the fast way lines of those only, every one whose
// filtered text holds the keyword among them. Bit 2 of byte 0 chooses the match mode of that
// check: byte for byte with the keyword's selector, or width-folded with the folded selector
// (LineSelector::FoldedWidth) and the folded matcher. With bit 3 of byte 0, the selectors are
// chosen with a sample of text (the document's text area, and with bit 4 a few lines that hold
// the keyword after it), as a search chooses them: their pairs, pair sets and candidates, and
// whether the pair sets' hits are dense (LineSelector::dense_pairs), which picks the way of the
// fast scan. What a run needs is kept from run to run, so a run allocates little beyond the
// matchers.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/cp932.h"
#include "engine/document_reader.h"
#include "engine/keyword_matcher.h"
#include "engine/line_filter.h"
#include "engine/result_line.h"
#include "engine/types.h"
#include "fixtures/fast_visits.h"
#include "fuzz_document.h"

namespace {

using namespace sagasu::engine;
using sagasu::fuzzing::LineLog;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "document_reader_fuzz: %s\n", what);
  std::abort();
}

// Where the size field stands: at 0x610 (Ver.6) only when the document holds the four bytes at
// 0x800, they are not all 0x00, the four at 0x610 are the same and the four at 0x60C are not,
// and the version byte at 0x2B is not Ver.5's 0x15; at 0x60C (Ver.5) otherwise.
SAGASU_FUZZ_MODEL std::size_t SizeOffsetByByte(std::string_view doc) {
  if (doc.size() < 0x804 || static_cast<unsigned char>(doc[0x2B]) == 0x15) return 0x60C;
  bool blank = true;
  bool ver6_same = true;
  bool ver5_same = true;
  for (std::size_t i = 0; i < 4; ++i) {
    const char copy = doc[0x800 + i];
    blank = blank && copy == '\0';
    ver6_same = ver6_same && doc[0x610 + i] == copy;
    ver5_same = ver5_same && doc[0x60C + i] == copy;
  }
  return !blank && ver6_same && !ver5_same ? 0x610 : 0x60C;
}

// The reading loop one byte at a time, with the last line tested without a final 0xFE and a line
// kept up to kMaxLineBytes. The lines go to `lines`.
// Written with plain loops over bytes: library calls would be traced for coverage all the same.
SAGASU_FUZZ_MODEL ReadStatus ReadByByte(std::string_view doc, LineLog& lines,
                                        std::string& pending) {
  lines.Clear();
  if (doc.size() < kLockOffset + 1) return ReadStatus::kFailed;
  if (static_cast<unsigned char>(doc[kLockOffset]) != kReadableMark) return ReadStatus::kLocked;
  const std::size_t at = SizeOffsetByByte(doc);
  if (doc.size() < at + 3) return ReadStatus::kFailed;
  const std::uint32_t size =
      TextSize(static_cast<unsigned char>(doc[at]), static_cast<unsigned char>(doc[at + 1]),
               static_cast<unsigned char>(doc[at + 2]));
  std::size_t pos = kTextOffset;
  std::uint32_t counted = 0;
  int line = 0;
  if (pending.size() < kMaxLineBytes) pending.resize(kMaxLineBytes);
  char* const kept = pending.data();
  std::size_t length = 0;
  const char* const bytes = doc.data();
  const std::size_t end = doc.size();
  while (counted < size && pos < end) {
    const auto b = static_cast<unsigned char>(bytes[pos++]);
    ++counted;
    if (b != 0xFE) {
      if (length < kMaxLineBytes) kept[length++] = static_cast<char>(b);
      continue;
    }
    if (line < kMaxLineNumber) ++line;
    if (length > 2) {
      lines.Add(line, std::string_view(kept, length));
      length = 0;
    }
    ++pos;  // the line-end kind
  }
  if (length > 2)
    lines.Add(line < kMaxLineNumber ? line + 1 : line, std::string_view(kept, length));
  return ReadStatus::kDone;
}

// A match at a character start, found by trying every character start.
SAGASU_FUZZ_MODEL bool ContainsByModel(std::string_view keyword, std::string_view text,
                                       MatchMode mode) {
  const std::size_t k = keyword.size();
  const std::size_t n = text.size();
  if (k == 0) return false;
  const char* const key = keyword.data();
  const char* const bytes = text.data();
  for (std::size_t i = 0; i < n;) {
    std::size_t same = 0;
    while (same < k && i + same < n && bytes[i + same] == key[same]) ++same;
    if (same == k) return true;
    const bool lead = IsSjisLeadByte(static_cast<unsigned char>(bytes[i]));
    i += mode == MatchMode::kShiftJis && lead && i + 1 < n ? 2 : 1;
  }
  return false;
}

// Counts the entries and keeps the text of the last one.
class CheckingSink : public ResultSink {
 public:
  void Append(const EntryView& entry) override {
    ++entries;
    last_text.assign(entry.text);
  }
  void CountHit() override { ++hits; }
  void Clear() {
    entries = 0;
    hits = 0;
  }
  std::size_t entries = 0;
  int hits = 0;
  std::string last_text;
};

// What one run works with, kept from run to run; each callback holds a pointer to it only.
struct RunState {
  const KeywordMatcher* sjis = nullptr;
  const KeywordMatcher* bytes = nullptr;
  const KeywordMatcher* selected = nullptr;  // the matcher whose selector is checked
  DocumentMatch* match = nullptr;
  std::string_view keyword;
  StopFlag stop{false};
  CheckingSink sink;
  CheckingSink title_sink;
  LineLog seen;
  LineLog filtered;  // the text of each line of `seen`, filtered
  LineLog model;
  LineLog visited;
  LineLog expected;
  std::string pending;
  std::string plain;
  std::string utf8;
  std::vector<std::uint32_t> plain_progress;
  std::vector<std::uint32_t> fast_progress;
  int expected_hits = 0;
  std::uint32_t last_counted = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static RunState run;
  static std::string storage;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string_view doc = sagasu::fuzzing::DocumentOf(input, storage);
  const std::string_view keyword = sagasu::fuzzing::KeywordOf(input);
  const bool folded = !input.empty() && (data[0] & 0x04) != 0;
  const bool sampled = !input.empty() && (data[0] & 0x08) != 0;
  static TextSample sample;
  if (sampled) {
    sample.counts = {};
    sample.text.clear();
    if (doc.size() > kTextOffset) sample.Add(doc.substr(kTextOffset));
    for (int i = 0; i < ((data[0] & 0x10) != 0 ? 8 : 0); ++i) {
      sample.Add(keyword);
      sample.Add("\xFE\x41");
    }
  }
  const KeywordMatcher sjis(std::string(keyword), MatchMode::kShiftJis,
                            sampled ? &sample : nullptr);
  const KeywordMatcher bytes(std::string(keyword), MatchMode::kBytes);
  const KeywordMatcher selected(std::string(keyword),
                                folded ? MatchMode::kFoldWidth : MatchMode::kShiftJis,
                                sampled ? &sample : nullptr);

  run.sink.Clear();
  DocumentMatch match(sjis, {}, "fuzz.jaw", run.sink);
  run.sjis = &sjis;
  run.bytes = &bytes;
  run.selected = folded ? &selected : &bytes;
  run.match = &match;
  run.keyword = keyword;
  run.seen.Clear();
  run.filtered.Clear();
  run.expected_hits = 0;
  run.last_counted = 0;
  RunState* const state = &run;
  const ReadResult result = ReadDocumentLines(
      doc, run.stop,
      [state](int line_number, std::string_view raw) {
        RunState& r = *state;
        if (raw.size() <= 2 || raw.find('\xFE') != std::string_view::npos) Fail("bad raw line");
        r.seen.Add(line_number, raw);
        FilterLineTextInto(raw, r.stop, r.plain);
        r.filtered.Add(line_number, r.plain);
        const bool in_sjis = r.sjis->Contains(r.plain);
        if (in_sjis != ContainsByModel(r.keyword, r.plain, MatchMode::kShiftJis)) {
          Fail("sjis match");
        }
        const bool in_bytes = r.bytes->Contains(r.plain);
        if (in_bytes != ContainsByModel(r.keyword, r.plain, MatchMode::kBytes)) {
          Fail("byte match");
        }
        if (in_sjis && !in_bytes) Fail("sjis match without byte match");
        r.expected_hits += in_sjis ? 1 : 0;
        if (r.match->MatchLine(line_number, r.plain)) Fail("document ended without the options");
        r.utf8.clear();
        AppendCp932AsUtf8(r.plain, r.utf8);
        return false;
      },
      [state](std::uint32_t counted, std::uint32_t text_size) {
        if (counted > text_size || counted < state->last_counted) Fail("progress out of order");
        state->last_counted = counted;
      });

  if (TextSizeOffset(doc.substr(0, kTextOffset)) != SizeOffsetByByte(doc)) {
    Fail("size field offset differs from the byte model");
  }
  if (result.status != ReadByByte(doc, run.model, run.pending)) {
    Fail("status differs from the byte model");
  }
  if (!(run.seen == run.model)) Fail("lines differ from the byte model");
  if (result.status == ReadStatus::kFailed && result.error != ErrorNumber::kInputPastEnd) {
    Fail("unexpected error number");
  }
  if (run.sink.hits != run.expected_hits) Fail("hit count");

  // With the keyword's line selector (of the exact or the folded keyword), the plain way visits
  // exactly the lines it wants, and a line it does not want never holds the keyword once
  // filtered (byte for byte; folded, with its widths folded). The fast way visits lines the plain
  // way visits, with their numbers and bytes, in their order, and among them every line whose
  // filtered text holds the keyword; it may pass over other lines the selector wants. Both ways
  // end alike and report the same progress.
  const LineSelector& selector = folded ? selected.lines() : sjis.lines();
  run.expected.Clear();
  for (std::size_t i = 0; i < run.seen.size(); ++i) {
    if (selector.Wants(run.seen.raw(i))) {
      run.expected.Add(run.seen.number(i), run.seen.raw(i));
    } else if (run.selected->Contains(run.filtered.raw(i))) {
      Fail("a line the selector passes over holds the keyword");
    }
  }
  const auto read_with = [state, doc](const LineSelector& lines, LineWanted::Scan scan,
                                      std::vector<std::uint32_t>& progress) {
    state->visited.Clear();
    progress.clear();
    return ReadDocumentLines(
        doc, state->stop,
        [state](int line_number, std::string_view raw) {
          state->visited.Add(line_number, raw);
          return false;
        },
        [&progress](std::uint32_t counted, std::uint32_t) { progress.push_back(counted); },
        LineWanted{lines, scan});
  };
  const ReadResult plain = read_with(selector, LineWanted::Scan::kPlain, run.plain_progress);
  if (!(run.visited == run.expected)) Fail("lines visited the plain way with the selector");
  const ReadResult fast = read_with(selector, LineWanted::Scan::kFast, run.fast_progress);
  if (plain.status != result.status || fast.status != result.status ||
      plain.error != result.error || fast.error != result.error) {
    Fail("end with the selector");
  }
  if (run.fast_progress != run.plain_progress) Fail("progress of the fast way");
  const sagasu::testing::FastVisits compared = sagasu::testing::CompareFastVisits(
      run.visited, run.expected, [state](const LineLog::Line& line) {
        FilterLineTextInto(line.raw, state->stop, state->plain);
        return state->selected->Contains(state->plain);
      });
  if (compared.foreign) Fail("the fast way visited a line the plain way did not, or out of order");
  if (compared.wrongly_over) Fail("the fast way passed over a line that holds the keyword");
  const std::size_t header = run.expected_hits > 0 ? 1 : 0;
  if (run.sink.entries != header + static_cast<std::size_t>(run.expected_hits)) Fail("entries");

  if (doc.size() >= kTitleOffset + kTitleLength) {
    run.title_sink.Clear();
    const std::string_view title = doc.substr(kTitleOffset, kTitleLength);
    MatchTitle(sjis, "fuzz.jaw", title, run.title_sink);
    const bool hit = ContainsByModel(keyword, title, MatchMode::kShiftJis);
    if (run.title_sink.entries != (hit ? 2u : 0u)) Fail("title entries");
    if (hit && run.title_sink.last_text != title) Fail("title text");
  }
  return 0;
}
