#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/line_select.h"
#include "engine/result_line.h"

namespace sagasu::engine {

enum class MatchMode {
  kShiftJis,  // a match may begin only at a character boundary (walking from the text's start)
  kBytes,     // any run of equal bytes matches
  /// As kShiftJis, with the widths of katakana and ASCII folded (FoldWidth): ｼｰﾄ matches シート
  /// and ｶﾞ matches ガ, ＡＢＣ matches ABC, both ways. An occurrence is whole characters of the
  /// text, so its length may differ from the keyword's. A line can hold a folded occurrence
  /// without holding any of the keyword's own bytes: the lines tested are those that hold a
  /// form of each of its characters (LineSelector::FoldedWidth).
  kFoldWidth,
};

/// One occurrence of the keyword: the bytes [start, end) of a text.
struct Occurrence {
  std::size_t start = 0;
  std::size_t end = 0;
  friend bool operator==(const Occurrence&, const Occurrence&) = default;
};

/// Decides whether a text contains the keyword: byte for byte, or with widths folded.
/// Immutable after construction; shared by all threads of a run.
class KeywordMatcher {
 public:
  /// `keyword`: CP932 bytes, not empty. `sample`: document text, to choose the line selector's
  /// candidate bytes and pair (see LineSelector); may be null.
  KeywordMatcher(std::string keyword, MatchMode mode, const TextSample* sample = nullptr);

  bool Contains(std::string_view text) const;
  /// The position of the first occurrence that begins at or after `start`, or npos. In kShiftJis
  /// mode character boundaries are still walked from the text's start, so an occurrence found
  /// from any `start` is one that Contains would accept.
  std::size_t FindFrom(std::string_view text, std::size_t start) const;
  /// Every occurrence, in order, each one searched for after the end of the one before (so they
  /// never overlap). Linear in the text's length.
  std::vector<std::size_t> FindAll(std::string_view text) const;
  /// Where each occurrence of FindAll begins and ends, in bytes of `text`.
  std::vector<Occurrence> Occurrences(std::string_view text) const;
  const std::string& keyword() const { return keyword_; }
  MatchMode mode() const { return mode_; }
  /// The raw lines whose filtered text may hold the keyword, chosen once for the run.
  const LineSelector& lines() const { return lines_; }

 private:
  // The first occurrence at or after `start`; `boundary` is a character start at or before every
  // position still to be tested (0 at first), carried from call to call over the same text.
  std::size_t Next(std::string_view text, std::size_t start, std::size_t& boundary) const;

  // kFoldWidth: the occurrences.
  std::vector<Occurrence> FoldedOccurrences(std::string_view text) const;
  // kFoldWidth: false when `text` holds no form of the keyword's first character, and so no
  // occurrence.
  bool MayHoldFolded(std::string_view text) const;
  // kFoldWidth: the first occurrence in `text` from the character start `from` on, into
  // `found`, and `from` moved past it; false when there is none.
  bool FoldedNext(std::string_view text, std::size_t& from, Occurrence& found) const;

  std::string keyword_;
  MatchMode mode_;
  std::vector<std::uint32_t> folded_keyword_;  // kFoldWidth: the keyword's folded codes
  // kFoldWidth: the byte forms of the keyword's first character; a text that holds none of
  // them holds no occurrence, and is not folded.
  std::vector<std::string> first_forms_;
  std::array<bool, 256> first_bytes_{};  // kFoldWidth: the first bytes of first_forms_
  LineSelector lines_;
};

/// The two per-document options; either one ends a document after its first hit line.
struct DocumentOptions {
  bool stop_first_file = false;
  bool one_line = false;
};

/// The matcher's state for one document: writes the header before the first hit, then hit lines.
/// The matcher, the path's bytes and the sink must outlive it.
class DocumentMatch {
 public:
  DocumentMatch(const KeywordMatcher& matcher, DocumentOptions options, std::string_view path,
                ResultSink& sink);

  /// Tests one filtered line; appends header (first time) and hit line when the keyword occurs.
  /// Returns true when the document ends here.
  bool MatchLine(int line_number, std::string_view text);

  /// Appends the header line and the lock line. The keyword is not looked at.
  void ReportLocked();

 private:
  const KeywordMatcher& matcher_;
  DocumentOptions options_;
  std::string_view path_;
  ResultSink& sink_;
  bool first_hit_ = true;
};

/// Appends the header line and the title line when the keyword occurs in the title bytes.
void MatchTitle(const KeywordMatcher& matcher, std::string_view path, std::string_view title,
                ResultSink& sink);

}  // namespace sagasu::engine
