#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sagasu::engine {

/// One character of a CP932 text with its width folded: `code` is the same for the half-width
/// and the full-width form of a character, and the character covers the text's bytes
/// [begin, end).
struct FoldedChar {
  std::uint32_t code = 0;
  std::size_t begin = 0;
  std::size_t end = 0;
};

/// Cuts a CP932 text into characters (walking from its start, 0x81-0x9F and 0xE0-0xFC as lead
/// bytes; a lead byte as the last byte stands alone) and folds their widths:
/// - a half-width katakana (0xA1-0xDF), together with a following voicing mark (ﾞ 0xDE or
///   ﾟ 0xDF) when the two make one full-width character (ｶﾞ as ガ, ﾊﾟ as パ, ｳﾞ as ヴ), gets the
///   code of its full-width form; the half-width punctuation ｡｢｣､･ and ｰ those of 。「」、・ ー;
///   a voicing mark that makes no character with the one before is the full-width ゛ or ゜;
/// - a full-width ASCII character (！ to ～, U+FF01-U+FF5E) gets the code of its ASCII byte.
/// Every other character keeps a code of its own bytes. Replaces `out`. Any thread.
void FoldWidth(std::string_view cp932, std::vector<FoldedChar>& out);

/// The character of FoldWidth's that begins at `at` (< cp932.size()), when a character begins
/// there: it depends only on the bytes from `at` on, so a text can be folded a character at a
/// time, from its start, without keeping its characters. Any thread.
FoldedChar FoldAt(std::string_view cp932, std::size_t at);

/// Every byte sequence that FoldWidth makes one character of `code` from (as a character of a
/// longer text, and where it is not joined with a voicing mark after it). Any thread.
std::vector<std::string> FoldedForms(std::uint32_t code);

}  // namespace sagasu::engine
