#include "engine/line_select.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "engine/byte_scan.h"

namespace sagasu::engine {
namespace {

// The codes that may write bytes of their own, each with its presence bit.
enum CodeBit : std::uint64_t {
  k1E = 1u << 0,
  k1F = 1u << 1,
  kFD = 1u << 2,
  k12 = 1u << 3,
  k01 = 1u << 4,
  k03 = 1u << 5,  // the count of a 0x1E record follows a 0x03 ...
  kFF = 1u << 6,  // ... and the byte after an 0xFF, without which the count is 0
  k30 = 1u << 7,  // 0x01 writes its text only when followed by 0x30 ...
  k0A = 1u << 8,  // ... and 0x0A
};
constexpr int kCodeBits = 9;
constexpr unsigned char kCodeByteOf[kCodeBits] = {0x1E, 0x1F, 0xFD, 0x12, 0x01,
                                                  0x03, 0xFF, 0x30, 0x0A};

// "このファイルは表示できません" in CP932, which the code 0x01 0x30 0x0A writes.
constexpr std::string_view kCannotShowCp932 =
    "\x82\xB1\x82\xCC\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xCD\x95\x5C\x8E\xA6"
    "\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1";

// The sets of codes, one of which must be all present in a line for the filter to write `b`
// without `b` being in the line.
std::vector<std::uint64_t> WritersOf(unsigned char b) {
  std::vector<std::uint64_t> writers;
  const auto add = [&](std::initializer_list<std::uint64_t> sets) {
    for (const std::uint64_t set : sets) {
      if (std::find(writers.begin(), writers.end(), set) == writers.end()) writers.push_back(set);
    }
  };
  if (b == ' ') add({k1E, k1F, kFD, k12});      // indents, fields, tabs, layout, ruled lines, 0x12
  if (b == '\r' || b == '\n') add({k1E, k1F});  // a 0x1E 0x05 record, wrapped text
  if (b == '0') add({k1E | k1F | k03});         // a count of 0
  if (b >= '1' && b <= '9') add({k1E | k1F | k03 | kFF});
  if (b == '|' || b == '-' || b == '+') add({kFD});
  if (b == 0x84 || (b >= 0x9F && b <= 0xA9)) add({kFD});  // the ruled-line characters
  if (kCannotShowCp932.find(static_cast<char>(b)) != std::string_view::npos) {
    add({k01 | k30 | k0A});
  }
  return writers;
}

// A rough guess of how common a byte is in the text of documents, to pick the candidate bytes.
// Every byte from 0x40 up may also be the second byte of a double-byte character: those of the
// hiragana (0x9F-0xF1 after 0x82) and katakana (0x40-0x96 after 0x83) are the most common.
int Commonness(unsigned char b) {
  if (b == 0x00 || (b >= 0x81 && b <= 0x83)) return 100;
  if (b == 0x1E || b == 0x1F) return 60;
  if (b >= 0x9F && b <= 0xF1) return 30;
  if (b == ' ') return 20;
  if (b >= 0x40 && b <= 0x96) return 12;
  if (b == 0xFD || b == 0x11 || b == 0x12) return 10;
  if (b >= '0' && b <= '9') return 8;
  if (b >= 0x84 && b <= 0xFC) return 6;
  return 4;
}

}  // namespace

const LineSelector& LineSelector::Every() {
  static const LineSelector every;
  return every;
}

LineSelector::LineSelector(std::string_view keyword, const TextSample* sample) {
  if (keyword.empty()) return;
  std::uint64_t sampled = 0;
  if (sample != nullptr) {
    for (const std::uint64_t count : sample->counts) sampled += count;
  }
  // How common a byte is: its count in the sample (the guess breaking ties), or the guess.
  const auto weight = [&](unsigned char b) -> std::uint64_t {
    const auto guess = static_cast<std::uint64_t>(Commonness(b));
    return sampled > 0 ? sample->counts[b] * 128 + guess : guess;
  };
  all_ = false;
  for (int k = 0; k < kCodeBits; ++k) bits_[kCodeByteOf[k]] |= std::uint64_t{1} << k;
  std::string distinct;
  for (const char c : keyword) {
    if (distinct.size() == 64 - kCodeBits) break;  // the rest only makes the test looser
    if (distinct.find(c) == std::string::npos) distinct.push_back(c);
  }
  std::uint64_t best_score[2] = {0, 0};
  for (std::size_t j = 0; j < distinct.size(); ++j) {
    const auto b = static_cast<unsigned char>(distinct[j]);
    Need need;
    need.self = std::uint64_t{1} << (kCodeBits + j);
    need.writers = WritersOf(b);
    bits_[b] |= need.self;

    // The candidates for this byte: itself, and the rarest code of each set that may write it.
    std::string candidates(1, static_cast<char>(b));
    std::uint64_t score = weight(b);
    for (const std::uint64_t set : need.writers) {
      int rarest = -1;
      for (int k = 0; k < kCodeBits; ++k) {
        if ((set >> k & 1) == 0) continue;
        if (rarest < 0 || weight(kCodeByteOf[rarest]) > weight(kCodeByteOf[k])) rarest = k;
      }
      const char code = static_cast<char>(kCodeByteOf[rarest]);
      if (candidates.find(code) == std::string::npos) {
        candidates.push_back(code);
        score += weight(kCodeByteOf[rarest]);
      }
    }
    // Keep the two sets of the rarest bytes, the rarer first.
    if (candidates_[0].empty() || score < best_score[0]) {
      candidates_[1] = std::move(candidates_[0]);
      best_score[1] = best_score[0];
      candidates_[0] = std::move(candidates);
      best_score[0] = score;
    } else if (candidates_[1].empty() || score < best_score[1]) {
      candidates_[1] = std::move(candidates);
      best_score[1] = score;
    }
    if (need.writers.empty()) {
      raw_only_.push_back(static_cast<char>(b));
    } else {
      any_writers_ = true;
    }
    needs_.push_back(std::move(need));
  }
  // The pair: a byte no code writes and that the filter copies as text wherever it stands (no
  // code byte: 0x01 is written out and swallows the byte after it), then the keyword's next
  // byte, which no code may write right after text either (a field pads its text with spaces;
  // "このファイルは表示できません" is written only in place of all text before it).
  const auto written_after_text = [](unsigned char b) {
    for (const std::uint64_t set : WritersOf(b)) {
      if (set != (k01 | k30 | k0A)) return true;
    }
    return false;
  };
  // A pair is scored by how often its lead meets the condition in the sample text (a lead
  // often ends a run of text, before a line end or a record, where any next byte does), then by
  // the lead's weight.
  const std::string_view text = sample != nullptr ? std::string_view(sample->text) : "";
  const auto score = [&](const BytePair& pair) {
    std::uint64_t met = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (static_cast<unsigned char>(text[i]) != pair.lead) continue;
      const unsigned next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0xFE;
      met += next == pair.next || next <= 0x1F || next >= 0xFD ? 1 : 0;
    }
    return std::pair(met, weight(pair.lead));
  };
  std::pair<std::uint64_t, std::uint64_t> best_pair_score;
  for (std::size_t j = 0; j + 1 < keyword.size(); ++j) {
    const auto lead = static_cast<unsigned char>(keyword[j]);
    if (lead <= 0x1F || lead >= 0xFD || !WritersOf(lead).empty()) continue;
    if (written_after_text(static_cast<unsigned char>(keyword[j + 1]))) continue;
    const BytePair pair{lead, static_cast<unsigned char>(keyword[j + 1])};
    const auto pair_score = score(pair);
    if (!pair_ || pair_score < best_pair_score) {
      pair_ = pair;
      best_pair_score = pair_score;
    }
  }
  std::stable_sort(raw_only_.begin(), raw_only_.end(), [&](char x, char y) {
    return weight(static_cast<unsigned char>(x)) < weight(static_cast<unsigned char>(y));
  });
  static_assert(ByteScanner::kMaxCandidates >= 5, "a byte and four writing codes");
  scanner_ = ByteScanner(candidates_[0], candidates_[1], pair_);
}

bool LineSelector::Wants(std::string_view line) const {
  if (all_) return true;
  // Bytes only the line itself can give are looked for first, the rarest first: most lines
  // with a candidate byte lack one of them.
  for (const char b : raw_only_) {
    if (std::memchr(line.data(), b, line.size()) == nullptr) return false;
  }
  if (!any_writers_) return true;
  std::uint64_t present = 0;
  for (const char c : line) present |= bits_[static_cast<unsigned char>(c)];
  for (const Need& need : needs_) {
    if ((present & need.self) != 0) continue;
    bool written = false;
    for (const std::uint64_t set : need.writers) written = written || (present & set) == set;
    if (!written) return false;
  }
  return true;
}

}  // namespace sagasu::engine
