#include "engine/keyword_matcher.h"

#include <cstring>
#include <utility>

#include "engine/cp932.h"

namespace sagasu::engine {
namespace {

// The first occurrence of `needle` (not empty) in [hay, hay + n), or nullptr. glibc's memchr and
// memmem are vectorised; memmem switches to a two-way search for long needles, so this stays
// linear in n.
const char* Find(const char* hay, std::size_t n, std::string_view needle) {
  if (needle.size() == 1) return static_cast<const char*>(std::memchr(hay, needle[0], n));
  return static_cast<const char*>(::memmem(hay, n, needle.data(), needle.size()));
}

}  // namespace

KeywordMatcher::KeywordMatcher(std::string keyword, MatchMode mode)
    : keyword_(std::move(keyword)), mode_(mode) {}

bool KeywordMatcher::Contains(std::string_view text) const {
  // An empty keyword is no search: it matches nothing rather than every line.
  if (keyword_.empty() || text.size() < keyword_.size()) return false;
  const char* const begin = text.data();
  const std::size_t n = text.size();
  if (mode_ == MatchMode::kBytes) return Find(begin, n, keyword_) != nullptr;

  // Candidates come from the byte search; each is accepted only if it begins a character.
  // `boundary` walks the characters from the text's start and only ever moves forwards, so the
  // whole test is linear however many candidates fall on second bytes.
  std::size_t from = 0;
  std::size_t boundary = 0;
  while (n - from >= keyword_.size()) {
    const char* hit = Find(begin + from, n - from, keyword_);
    if (hit == nullptr) return false;
    const auto at = static_cast<std::size_t>(hit - begin);
    while (boundary < at) {
      // A lead byte as the text's last byte stands alone.
      const bool pair =
          IsSjisLeadByte(static_cast<unsigned char>(begin[boundary])) && boundary + 1 < n;
      boundary += pair ? 2 : 1;
    }
    if (boundary == at) return true;
    from = at + 1;  // the candidate began on a second byte; `boundary` is now at + 1
  }
  return false;
}

DocumentMatch::DocumentMatch(const KeywordMatcher& matcher, DocumentOptions options,
                             std::string_view path, ResultSink& sink)
    : matcher_(matcher), options_(options), path_(path), sink_(sink) {}

bool DocumentMatch::MatchLine(int line_number, std::string_view text) {
  if (!matcher_.Contains(text)) return false;
  if (first_hit_) {
    sink_.Append(ResultLine{EntryKind::kHeader, path_, 0, {}});
    first_hit_ = false;
  }
  sink_.Append(ResultLine{EntryKind::kHit, path_, line_number, std::string(text)});
  sink_.CountHit();
  return options_.stop_first_file || options_.one_line;
}

void DocumentMatch::ReportLocked() {
  sink_.Append(ResultLine{EntryKind::kHeader, path_, 0, {}});
  sink_.Append(ResultLine{EntryKind::kLocked, path_, 0, {}});
}

void MatchTitle(const KeywordMatcher& matcher, std::string_view path, std::string_view title,
                ResultSink& sink) {
  if (!matcher.Contains(title)) return;
  sink.Append(ResultLine{EntryKind::kHeader, std::string(path), 0, {}});
  sink.Append(ResultLine{EntryKind::kTitle, std::string(path), 0, std::string(title)});
}

}  // namespace sagasu::engine
