#include "engine/keyword_matcher.h"

#include <algorithm>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/cp932.h"
#include "engine/width_fold.h"

namespace sagasu::engine {
namespace {

#if defined(__SSE2__)
constexpr std::size_t kSimdNeedle = 32;

// The candidates of FindSimd among the 16 positions from `at`: bit i for position at + i.
[[gnu::always_inline]] inline unsigned Candidates(const char* at, std::size_t k, __m128i first,
                                                  __m128i last) {
  const __m128i at_first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  const __m128i at_last = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + k - 1));
  return static_cast<unsigned>(_mm_movemask_epi8(
      _mm_and_si128(_mm_cmpeq_epi8(at_first, first), _mm_cmpeq_epi8(at_last, last))));
}

// The first candidate among `mask` (bit i for position at + i) that is an occurrence, or
// nullptr. The few bytes between the first and the last are compared in place: a call of
// memcmp for each candidate costs more than the comparison.
[[gnu::always_inline]] inline const char* Verified(const char* at, unsigned mask,
                                                   std::string_view needle) {
  const std::size_t k = needle.size();
  for (; mask != 0; mask &= mask - 1) {
    const char* const candidate = at + __builtin_ctz(mask);
    std::size_t j = 1;
    while (j + 1 < k && candidate[j] == needle[j]) ++j;
    if (j + 1 >= k) return candidate;
  }
  return nullptr;
}

// The first occurrence of `needle` (2 bytes or more) in [hay, hay + n), or nullptr: 16 positions
// at a time, a position is a candidate when both the needle's first and its last byte are in
// place, and only candidates are compared in full. Much faster than memmem on the long lines
// of large documents, whose short keywords memmem cannot skip over quickly. For needles of at
// most kSimdNeedle bytes, so the full comparisons cost at most that much per position.
const char* FindSimd(const char* hay, std::size_t n, std::string_view needle) {
  constexpr std::size_t kVector = 16;
  const std::size_t k = needle.size();
  const __m128i first = _mm_set1_epi8(needle.front());
  const __m128i last = _mm_set1_epi8(needle.back());
  std::size_t i = 0;
  for (; i + k - 1 + kVector <= n; i += kVector) {
    if (const char* found = Verified(hay + i, Candidates(hay + i, k, first, last), needle)) {
      return found;
    }
  }
  if (i + k > n) return nullptr;
  if (n >= k - 1 + kVector) {
    // The last positions by one more load that ends with the text, those before i left out.
    const std::size_t at = n - (k - 1) - kVector;
    return Verified(hay + i, Candidates(hay + at, k, first, last) >> (i - at), needle);
  }
  // A text too short for one load: position by position (memmem would set itself up again for
  // every short line).
  for (; i + k <= n; ++i) {
    if (hay[i] == needle.front() && hay[i + k - 1] == needle.back() &&
        std::memcmp(hay + i + 1, needle.data() + 1, k - 2) == 0) {
      return hay + i;
    }
  }
  return nullptr;
}
#endif

// The first occurrence of `needle` (not empty) in [hay, hay + n), or nullptr. Linear in n.
const char* Find(const char* hay, std::size_t n, std::string_view needle) {
  if (needle.size() == 1) return static_cast<const char*>(std::memchr(hay, needle[0], n));
#if defined(__SSE2__)
  if (needle.size() <= kSimdNeedle) return FindSimd(hay, n, needle);
#endif
  return static_cast<const char*>(::memmem(hay, n, needle.data(), needle.size()));
}

}  // namespace

KeywordMatcher::KeywordMatcher(std::string keyword, MatchMode mode, const TextSample* sample)
    : keyword_(std::move(keyword)),
      mode_(mode),
      lines_(mode == MatchMode::kFoldWidth ? LineSelector::FoldedWidth(keyword_, sample)
                                           : LineSelector(keyword_, sample)) {
  if (mode_ == MatchMode::kFoldWidth) {
    std::vector<FoldedChar> chars;
    FoldWidth(keyword_, chars);
    for (const FoldedChar& c : chars) folded_keyword_.push_back(c.code);
    if (!folded_keyword_.empty()) first_forms_ = FoldedForms(folded_keyword_.front());
    for (const std::string& form : first_forms_) {
      first_bytes_[static_cast<unsigned char>(form.front())] = true;
    }
  }
}

bool KeywordMatcher::Contains(std::string_view text) const {
  if (mode_ == MatchMode::kFoldWidth) {
    std::size_t from = 0;
    Occurrence occurrence;
    return MayHoldFolded(text) && FoldedNext(text, from, occurrence);
  }
  return FindFrom(text, 0) != std::string_view::npos;
}

std::size_t KeywordMatcher::FindFrom(std::string_view text, std::size_t start) const {
  if (mode_ == MatchMode::kFoldWidth) {
    for (const Occurrence& occurrence : FoldedOccurrences(text)) {
      if (occurrence.start >= start) return occurrence.start;
    }
    return std::string_view::npos;
  }
  std::size_t boundary = 0;
  return Next(text, start, boundary);
}

bool KeywordMatcher::FoldedNext(std::string_view text, std::size_t& from, Occurrence& found) const {
  const std::size_t k = folded_keyword_.size();
  const std::size_t n = text.size();
  // The characters are walked from `from`, a character start, one at a time; at each one that
  // folds to the keyword's first character the rest are compared. A character that begins with
  // no first byte of a form of the keyword's first character is only stepped over: a lead byte
  // begins a character of two bytes, a half-width katakana one of one or two (with a voicing
  // mark, FoldAt tells), any other byte one of one.
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  while (from < n) {
    const unsigned char b = bytes[from];
    if (!first_bytes_[b] && (b < 0xA1 || b > 0xDF)) {
      from += IsSjisLeadByte(b) && from + 1 < n ? 2 : 1;
      continue;
    }
    const FoldedChar c = FoldAt(text, from);
    from = c.end;
    if (c.code != folded_keyword_[0]) continue;
    std::size_t end = c.end;
    std::size_t j = 1;
    for (; j < k && end < n; ++j) {
      const FoldedChar next = FoldAt(text, end);
      if (next.code != folded_keyword_[j]) break;
      end = next.end;
    }
    if (j == k) {
      found = {c.begin, end};
      from = end;  // occurrences never overlap
      return true;
    }
  }
  return false;
}

bool KeywordMatcher::MayHoldFolded(std::string_view text) const {
  if (folded_keyword_.empty() || text.empty()) return false;
  return std::any_of(first_forms_.begin(), first_forms_.end(), [text](const std::string& form) {
    return Find(text.data(), text.size(), form) != nullptr;
  });
}

std::vector<Occurrence> KeywordMatcher::FoldedOccurrences(std::string_view text) const {
  std::vector<Occurrence> found;
  if (!MayHoldFolded(text)) return found;
  std::size_t from = 0;
  for (Occurrence occurrence; FoldedNext(text, from, occurrence);) found.push_back(occurrence);
  return found;
}

std::vector<std::size_t> KeywordMatcher::FindAll(std::string_view text) const {
  std::vector<std::size_t> found;
  if (mode_ == MatchMode::kFoldWidth) {
    for (const Occurrence& occurrence : FoldedOccurrences(text)) {
      found.push_back(occurrence.start);
    }
    return found;
  }
  std::size_t boundary = 0;
  for (std::size_t at = Next(text, 0, boundary); at != std::string_view::npos;
       at = Next(text, at + keyword_.size(), boundary)) {
    found.push_back(at);
  }
  return found;
}

std::vector<Occurrence> KeywordMatcher::Occurrences(std::string_view text) const {
  if (mode_ == MatchMode::kFoldWidth) return FoldedOccurrences(text);
  std::vector<Occurrence> spans;
  for (const std::size_t at : FindAll(text)) spans.push_back({at, at + keyword_.size()});
  return spans;
}

std::size_t KeywordMatcher::Next(std::string_view text, std::size_t start,
                                 std::size_t& boundary) const {
  constexpr std::size_t kNone = std::string_view::npos;
  // An empty keyword is no search: it matches nothing rather than every line.
  if (keyword_.empty() || start > text.size() || text.size() - start < keyword_.size()) {
    return kNone;
  }
  const char* const begin = text.data();
  const std::size_t n = text.size();
  if (mode_ == MatchMode::kBytes) {
    const char* hit = Find(begin + start, n - start, keyword_);
    return hit == nullptr ? kNone : static_cast<std::size_t>(hit - begin);
  }

  // Candidates come from the byte search; each is accepted only if it begins a character.
  // Walking the characters from `boundary` (a character start) on, a byte that is no lead byte
  // ends a character (alone or as a second byte) wherever the walk stands, and a run of lead
  // bytes after a character start is taken two by two (a lead byte stands alone only as the
  // text's last byte, and a candidate has the keyword after it). So a candidate begins a
  // character exactly when the lead bytes right before it, back to a byte that is none or to
  // `boundary`, are even in number: only those few bytes are looked at, not every character
  // before the candidate. `boundary` only ever moves forwards (to the candidate, or past the
  // character the candidate falls inside), so no byte is looked at twice and the whole test is
  // linear however many candidates fall on second bytes.
  std::size_t from = start;
  while (n - from >= keyword_.size()) {
    const char* hit = Find(begin + from, n - from, keyword_);
    if (hit == nullptr) return kNone;
    const auto at = static_cast<std::size_t>(hit - begin);
    std::size_t run = at;
    while (run > boundary && IsSjisLeadByte(static_cast<unsigned char>(begin[run - 1]))) --run;
    if ((at - run) % 2 == 0) {
      boundary = at;
      return at;
    }
    // The candidate is the second byte of a character that begins right before it.
    boundary = at + 1;
    from = at + 1;
  }
  return kNone;
}

DocumentMatch::DocumentMatch(const KeywordMatcher& matcher, DocumentOptions options,
                             std::string_view path, ResultSink& sink)
    : matcher_(matcher), options_(options), path_(path), sink_(sink) {}

bool DocumentMatch::MatchLine(int line_number, std::string_view text) {
  if (!matcher_.Contains(text)) return false;
  if (first_hit_) {
    sink_.Append(EntryView{EntryKind::kHeader, path_, 0, {}});
    first_hit_ = false;
  }
  sink_.Append(EntryView{EntryKind::kHit, path_, line_number, text});
  sink_.CountHit();
  return options_.stop_first_file || options_.one_line;
}

void DocumentMatch::ReportLocked() {
  sink_.Append(EntryView{EntryKind::kHeader, path_, 0, {}});
  sink_.Append(EntryView{EntryKind::kLocked, path_, 0, {}});
}

void MatchTitle(const KeywordMatcher& matcher, std::string_view path, std::string_view title,
                ResultSink& sink) {
  if (!matcher.Contains(title)) return;
  sink.Append(EntryView{EntryKind::kHeader, path, 0, {}});
  sink.Append(EntryView{EntryKind::kTitle, path, 0, title});
}

}  // namespace sagasu::engine
