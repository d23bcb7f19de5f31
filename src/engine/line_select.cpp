#include "engine/line_select.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/byte_scan.h"
#include "engine/width_fold.h"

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

// The leads of pair sets, and the bytes after a lead that meet their condition (a next byte of
// the sets, or a byte that ends a run of text: a line end or a code), by byte value.
struct PairSetsTable {
  std::array<bool, 256> lead{};
  std::array<bool, 256> next_ok{};

  explicit PairSetsTable(const PairSets& sets) {
    for (const char c : sets.leads) lead[static_cast<unsigned char>(c)] = true;
    for (unsigned b = 0; b < 256; ++b) next_ok[b] = b <= 0x1F || b >= 0xFD;
    for (const char c : sets.nexts) next_ok[static_cast<unsigned char>(c)] = true;
  }
};

}  // namespace

const LineSelector& LineSelector::Every() {
  static const LineSelector every;
  return every;
}

LineSelector::LineSelector(std::string_view keyword, const TextSample* sample) {
  if (keyword.empty()) return;
  // Each distinct byte is a character of one form, and the keyword's bytes stand side by side.
  std::vector<Forms> chars;
  for (const char c : keyword) {
    if (std::none_of(chars.begin(), chars.end(), [c](const Forms& f) { return f[0][0] == c; })) {
      chars.push_back({std::string(1, c)});
    }
  }
  std::vector<BytePair> adjacent;
  for (std::size_t j = 0; j + 1 < keyword.size(); ++j) {
    adjacent.push_back(
        {static_cast<unsigned char>(keyword[j]), static_cast<unsigned char>(keyword[j + 1])});
  }
  Choose(chars, adjacent, {}, false, {}, sample);
}

LineSelector LineSelector::FoldedWidth(std::string_view keyword, const TextSample* sample) {
  LineSelector selector;
  if (keyword.empty()) return selector;
  std::vector<FoldedChar> folded;
  FoldWidth(keyword, folded);
  // The forms of each character, in the keyword's order. An occurrence is whole characters of
  // the filtered text, each one of the forms of the keyword's character, one right after the
  // other.
  std::vector<Forms> slots;
  for (const FoldedChar& c : folded) slots.push_back(FoldedForms(c.code));
  // The bytes that stand side by side in every occurrence: two bytes at the same place of every
  // form of a character, or the last byte of every form of a character and the first byte of
  // every form of the next one.
  std::vector<BytePair> adjacent;
  const auto same_at = [](const Forms& forms, std::size_t t) {
    return std::all_of(forms.begin(), forms.end(), [&](const std::string& form) {
      return form.size() > t && form[t] == forms[0][t];
    });
  };
  const auto same_last = [](const Forms& forms) {
    return std::all_of(forms.begin(), forms.end(),
                       [&](const std::string& form) { return form.back() == forms[0].back(); });
  };
  // Where the forms differ, the bytes at one place of every form (or where two characters
  // meet) are sets: every occurrence holds a byte of the first set followed by one of the
  // second.
  std::vector<PairSets> adjacent_sets;
  const auto add_sets = [&](const Forms& forms, const auto& lead_of, const Forms& next_forms,
                            const auto& next_of) {
    PairSets sets;
    for (const std::string& form : forms) {
      if (sets.leads.find(lead_of(form)) == std::string::npos) sets.leads.push_back(lead_of(form));
    }
    for (const std::string& form : next_forms) {
      if (sets.nexts.find(next_of(form)) == std::string::npos) sets.nexts.push_back(next_of(form));
    }
    if (sets.leads.size() > 1 || sets.nexts.size() > 1) adjacent_sets.push_back(std::move(sets));
  };
  // Where two characters meet, the last byte of a form of the one stands right before the first
  // byte of a form of the next.
  std::vector<std::vector<BytePair>> junctions;
  for (std::size_t j = 0; j < slots.size(); ++j) {
    const Forms& forms = slots[j];
    for (std::size_t t = 0; same_at(forms, t) && same_at(forms, t + 1); ++t) {
      adjacent.push_back(
          {static_cast<unsigned char>(forms[0][t]), static_cast<unsigned char>(forms[0][t + 1])});
    }
    std::size_t shortest = forms[0].size();
    for (const std::string& form : forms) shortest = std::min(shortest, form.size());
    for (std::size_t t = 0; t + 1 < shortest; ++t) {
      add_sets(
          forms, [t](const std::string& form) { return form[t]; }, forms,
          [t](const std::string& form) { return form[t + 1]; });
    }
    if (j + 1 == slots.size()) break;
    if (same_last(forms) && same_at(slots[j + 1], 0)) {
      adjacent.push_back({static_cast<unsigned char>(forms[0].back()),
                          static_cast<unsigned char>(slots[j + 1][0][0])});
    }
    add_sets(
        forms, [](const std::string& form) { return form.back(); }, slots[j + 1],
        [](const std::string& form) { return form.front(); });
    std::vector<BytePair> meeting;
    for (const std::string& form : forms) {
      for (const std::string& next : slots[j + 1]) {
        const BytePair pair{static_cast<unsigned char>(form.back()),
                            static_cast<unsigned char>(next.front())};
        if (std::none_of(meeting.begin(), meeting.end(), [&](const BytePair& p) {
              return p.lead == pair.lead && p.next == pair.next;
            })) {
          meeting.push_back(pair);
        }
      }
    }
    junctions.push_back(std::move(meeting));
  }
  // Each character once: a character met once is met wherever it stands.
  std::vector<Forms> chars;
  std::vector<std::uint32_t> codes;
  for (std::size_t j = 0; j < folded.size(); ++j) {
    if (std::find(codes.begin(), codes.end(), folded[j].code) != codes.end()) continue;
    codes.push_back(folded[j].code);
    chars.push_back(std::move(slots[j]));
  }
  selector.Choose(chars, adjacent, adjacent_sets, true, junctions, sample);
  return selector;
}

std::uint64_t LineSelector::PairBit(BytePair pair) {
  if (pair.lead <= 0x1F || pair.lead >= 0xFD) return 0;  // a code: the filter acts on it
  for (std::size_t i = 0; i < pair_tests_.size(); ++i) {
    if (pair_tests_[i].pair.lead == pair.lead && pair_tests_[i].pair.next == pair.next) {
      return std::uint64_t{1} << i;
    }
  }
  if (pair_tests_.size() == 64) return 0;
  PairTest test;
  test.pair = pair;
  test.writers = WritersOf(pair.lead);
  for (const std::uint64_t set : WritersOf(pair.next)) {
    // "このファイルは表示できません" is written only in place of all text before it.
    if (set != (k01 | k30 | k0A)) test.writers.push_back(set);
  }
  const std::uint64_t bit = std::uint64_t{1} << pair_tests_.size();
  pair_leads_[pair.lead] |= bit;
  pair_after_[pair.next] |= bit;
  for (unsigned b = 0; b < 256; ++b) {
    if (b <= 0x1F || b >= 0xFD) pair_after_[b] |= bit;
  }
  pair_tests_.push_back(std::move(test));
  return bit;
}

void LineSelector::Choose(const std::vector<Forms>& chars, const std::vector<BytePair>& adjacent,
                          const std::vector<PairSets>& adjacent_sets, bool test_pairs,
                          const std::vector<std::vector<BytePair>>& junctions,
                          const TextSample* sample) {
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
  std::string distinct;  // the byte of each need
  // The candidates of one byte: itself, and the rarest code of each set that may write it.
  const auto candidates_of = [&](unsigned char b) {
    std::string candidates(1, static_cast<char>(b));
    for (const std::uint64_t set : needs_[distinct.find(static_cast<char>(b))].writers) {
      int rarest = -1;
      for (int k = 0; k < kCodeBits; ++k) {
        if ((set >> k & 1) == 0) continue;
        if (rarest < 0 || weight(kCodeByteOf[rarest]) > weight(kCodeByteOf[k])) rarest = k;
      }
      const char code = static_cast<char>(kCodeByteOf[rarest]);
      if (candidates.find(code) == std::string::npos) candidates.push_back(code);
    }
    return candidates;
  };
  std::uint64_t best_score[2] = {0, 0};
  for (const Forms& forms : chars) {
    // A need for each new byte of the character; a character whose bytes do not all get a
    // presence bit is left out (that only makes the test looser).
    std::string added;
    for (const std::string& form : forms) {
      for (const char c : form) {
        if (distinct.find(c) == std::string::npos && added.find(c) == std::string::npos) {
          added.push_back(c);
        }
      }
    }
    if (distinct.size() + added.size() > 64 - kCodeBits) continue;
    for (const char c : added) {
      const auto b = static_cast<unsigned char>(c);
      Need need;
      need.self = std::uint64_t{1} << (kCodeBits + distinct.size());
      need.writers = WritersOf(b);
      bits_[b] |= need.self;
      any_writers_ = any_writers_ || !need.writers.empty();
      distinct.push_back(c);
      needs_.push_back(std::move(need));
    }
    std::vector<Form> tests;
    for (const std::string& form : forms) {
      Form test;
      for (std::size_t t = 0; t < form.size(); ++t) {
        test.needs |= std::uint64_t{1} << distinct.find(form[t]);
        if (test_pairs && t + 1 < form.size()) {
          test.pairs |= PairBit(
              {static_cast<unsigned char>(form[t]), static_cast<unsigned char>(form[t + 1])});
        }
      }
      tests.push_back(test);
    }
    if (forms.size() == 1) {
      required_ |= tests[0].needs;
      required_pairs_ |= tests[0].pairs;
      for (const char c : forms[0]) {
        if (needs_[distinct.find(c)].writers.empty() && raw_only_.find(c) == std::string::npos) {
          raw_only_.push_back(c);
        }
      }
    } else {
      alternatives_.push_back(std::move(tests));
    }

    // The candidates of this character: those of one byte of each form, the choice whose
    // bytes are the least common together and that the scanner can hold.
    std::string candidates;
    std::uint64_t score = 0;
    std::vector<std::size_t> pick(forms.size(), 0);
    for (;;) {
      std::string set;
      for (std::size_t f = 0; f < forms.size(); ++f) {
        for (const char c : candidates_of(static_cast<unsigned char>(forms[f][pick[f]]))) {
          if (set.find(c) == std::string::npos) set.push_back(c);
        }
      }
      std::uint64_t set_score = 0;
      for (const char c : set) set_score += weight(static_cast<unsigned char>(c));
      if (set.size() <= ByteScanner::kMaxCandidates && (candidates.empty() || set_score < score)) {
        candidates = std::move(set);
        score = set_score;
      }
      // The next choice, the last form's byte first.
      std::size_t f = forms.size();
      while (f > 0 && ++pick[f - 1] == forms[f - 1].size()) pick[--f] = 0;
      if (f == 0) break;
    }
    if (candidates.empty()) continue;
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
  }
  for (const std::vector<BytePair>& meeting : junctions) {
    // A junction is tested only when each of its pairs can be.
    std::uint64_t bits = 0;
    bool testable = true;
    for (const BytePair& pair : meeting) {
      const std::uint64_t bit = PairBit(pair);
      testable = testable && bit != 0;
      bits |= bit;
    }
    if (testable && bits != 0) junctions_.push_back(bits);
  }
  if (candidates_[0].empty()) {
    // No character has candidates the scanner can hold: every line is tested.
    *this = LineSelector();
    return;
  }
  // The pair: a byte no code writes and that the filter copies as text wherever it stands (no
  // code byte: 0x01 is written out and swallows the byte after it), then the keyword's next
  // byte, which no code may write right after text either (a field pads its text with spaces;
  // "このファイルは表示できません" is written only in place of all text before it).
  const auto lead_copied = [](unsigned char b) {
    return b > 0x1F && b < 0xFD && WritersOf(b).empty();
  };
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
  for (const BytePair& pair : adjacent) {
    if (!lead_copied(pair.lead) || written_after_text(pair.next)) continue;
    const auto pair_score = score(pair);
    if (!pair_ || pair_score < best_pair_score) {
      pair_ = pair;
      best_pair_score = pair_score;
    }
  }
  // Without a pair, pair sets, each of whose combinations is a pair as above, scored alike (the
  // weights of their leads together): they are scanned on a path of their own, a little slower
  // than a pair's, so a pair is always taken first.
  const auto set_score = [&](const PairSets& sets) {
    const PairSetsTable table(sets);
    std::uint64_t met = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (!table.lead[static_cast<unsigned char>(text[i])]) continue;
      met += i + 1 == text.size() || table.next_ok[static_cast<unsigned char>(text[i + 1])];
    }
    std::uint64_t weights = 0;
    for (const char c : sets.leads) weights += weight(static_cast<unsigned char>(c));
    return std::pair(met, weights);
  };
  const auto sets_usable = [&](const PairSets& sets) {
    const auto all_of = [](const std::string& bytes, const auto& test) {
      return std::all_of(bytes.begin(), bytes.end(),
                         [&](char c) { return test(static_cast<unsigned char>(c)); });
    };
    return !sets.leads.empty() && sets.leads.size() <= PairSets::kMax && !sets.nexts.empty() &&
           sets.nexts.size() <= PairSets::kMax && all_of(sets.leads, lead_copied) &&
           all_of(sets.nexts, [&](unsigned char b) { return !written_after_text(b); });
  };
  if (!pair_) {
    for (const PairSets& sets : adjacent_sets) {
      if (!sets_usable(sets)) continue;
      const auto sets_score = set_score(sets);
      if (!pair_sets_ || sets_score < best_pair_score) {
        pair_sets_ = sets;
        best_pair_score = sets_score;
      }
    }
  }
  if (pair_sets_ && !text.empty()) {
    // The lines of the sample that meet the condition of the sets (BytePair's, the 0x1F records
    // too) and hold a byte of the second set: each stops a counting pass over blocks.
    const PairSetsTable table(*pair_sets_);
    const auto& lead = table.lead;
    const auto& next_ok = table.next_ok;
    std::array<bool, 256> second{};
    for (const char c : candidates_[1]) second[static_cast<unsigned char>(c)] = true;
    const auto at = [&](std::size_t i) -> unsigned char {
      return i < text.size() ? static_cast<unsigned char>(text[i]) : 0xFE;
    };
    std::size_t lines = 0;
    bool met = false;
    bool seconds = candidates_[1].empty();
    for (std::size_t i = 0; i < text.size(); ++i) {
      const unsigned b = at(i);
      if (b == 0xFE) {
        if (met && seconds) ++lines;
        met = false;
        seconds = candidates_[1].empty();
        ++i;  // the line end's kind byte
        continue;
      }
      met = met || (lead[b] && next_ok[at(i + 1)]) ||
            (b == 0x1F && HeldBackRecord(at(i + 1), at(i + 2)));
      seconds = seconds || second[b];
    }
    if (met && seconds) ++lines;
    dense_pairs_ = lines * kDensePairBytes > text.size();
  }
  std::stable_sort(raw_only_.begin(), raw_only_.end(), [&](char x, char y) {
    return weight(static_cast<unsigned char>(x)) < weight(static_cast<unsigned char>(y));
  });
  static_assert(ByteScanner::kMaxCandidates >= 5, "a byte and four writing codes");
  scanner_ = pair_sets_ ? ByteScanner(candidates_[0], candidates_[1], *pair_sets_)
                        : ByteScanner(candidates_[0], candidates_[1], pair_);
  // Without a pair or pair sets, candidates of the first kind in few blocks of the sample text:
  // the blocks without one are best counted in one pass that keeps no masks, as with a pair.
  // Only the AVX2 unit counts them so (the others make the masks for it too).
  if (!scanner_.paired() && scanner_.unit() == "avx2") {
    const std::string_view head = text.substr(0, kSparseSample);
    std::size_t blocks = 0;
    std::size_t with_first = 0;
    for (std::size_t at = 0; at + ByteScanner::kBlock <= head.size(); at += ByteScanner::kBlock) {
      ++blocks;
      for (std::size_t i = at; i < at + ByteScanner::kBlock; ++i) {
        if ((scanner_.SetsOf(static_cast<unsigned char>(head[i])) & 1) != 0) {
          ++with_first;
          break;
        }
      }
    }
    sparse_candidates_ = blocks >= kSparseSampleBlocks && with_first * kSparseShare < blocks;
  }
  static_assert(kCodeCount == kCodeBits);
  if (alternatives_.empty() && pair_tests_.empty()) {
    // The bytes of the needs, the rarest first, and the codes their writers need.
    std::vector<std::size_t> order(needs_.size());
    for (std::size_t j = 0; j < order.size(); ++j) order[j] = j;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
      return weight(static_cast<unsigned char>(distinct[x])) <
             weight(static_cast<unsigned char>(distinct[y]));
    });
    std::uint64_t codes = 0;
    for (const Need& need : needs_) {
      for (const std::uint64_t set : need.writers) codes |= set;
    }
    if (order.size() <= kMaxProbes) {
      for (const std::size_t j : order) {
        probe_need_[probe_count_] = static_cast<std::uint8_t>(j);
        probes_[probe_count_++] = static_cast<unsigned char>(distinct[j]);
      }
      for (int k = 0; k < kCodeBits; ++k) {
        if ((codes >> k & 1) != 0) codes_[code_count_++] = kCodeByteOf[k];
      }
      vector_needs_ = true;
    }
  }
}

#if defined(__SSE2__)
namespace {

// The bytes of a line of at least 16 bytes, for vector compares: a line of at most 128 bytes
// as eight loads, those after the first moved back as far as needed to end within the line (so
// every byte is in one of them, some in more), without a loop whose count would change from
// line to line (and be mispredicted at its end).
class LineVectors {
 public:
  static constexpr std::size_t kVector = 16;
  static constexpr std::size_t kLoads = 8;

  LineVectors(const unsigned char* bytes, std::size_t n) : bytes_(bytes), n_(n) {
    if (n > kLoads * kVector) return;
    const std::size_t last = n - kVector;
    for (std::size_t k = 0; k < kLoads; ++k) v_[k] = Load(std::min(k * kVector, last));
  }

  /// Whether the line holds `value`.
  [[gnu::always_inline]] bool Holds(unsigned char value) const {
    const __m128i wanted = _mm_set1_epi8(static_cast<char>(value));
    __m128i hit = _mm_setzero_si128();
    if (n_ <= kLoads * kVector) {
      for (std::size_t k = 0; k < kLoads; ++k)
        hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v_[k], wanted));
      return _mm_movemask_epi8(hit) != 0;
    }
    hit = _mm_cmpeq_epi8(Load(n_ - kVector), wanted);
    for (std::size_t i = 0; i + kVector < n_; i += kVector) {
      hit = _mm_or_si128(hit, _mm_cmpeq_epi8(Load(i), wanted));
    }
    return _mm_movemask_epi8(hit) != 0;
  }

 private:
  __m128i Load(std::size_t at) const {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes_ + at));
  }

  const unsigned char* bytes_;
  std::size_t n_;
  __m128i v_[kLoads];
};

}  // namespace
#endif

bool LineSelector::NeedsMet(std::string_view line) const {
#if defined(__SSE2__)
  const LineVectors vectors(reinterpret_cast<const unsigned char*>(line.data()), line.size());
  bool codes_probed = false;
  std::uint64_t codes = 0;
  for (std::size_t k = 0; k < probe_count_; ++k) {
    if (vectors.Holds(probes_[k])) continue;
    const Need& need = needs_[probe_need_[k]];
    if (need.writers.empty()) return false;
    if (!codes_probed) {
      for (std::size_t c = 0; c < code_count_; ++c) {
        if (vectors.Holds(codes_[c])) codes |= bits_[codes_[c]];
      }
      codes_probed = true;
    }
    bool written = false;
    for (const std::uint64_t set : need.writers) written = written || (codes & set) == set;
    if (!written) return false;
  }
  return true;
#else
  (void)line;
  return false;
#endif
}

std::uint64_t LineSelector::PairsMet(std::string_view line, std::uint64_t present) const {
  const auto* bytes = reinterpret_cast<const unsigned char*>(line.data());
  const std::size_t n = line.size();
  std::uint64_t pairs = 0;
  if (n == 0) return pairs;
  for (std::size_t i = 0; i + 1 < n; ++i)
    pairs |= pair_leads_[bytes[i]] & pair_after_[bytes[i + 1]];
  pairs |= pair_leads_[bytes[n - 1]];  // before the line end
  // A record that puts held-back bytes ahead of later ones (also when a short line is joined
  // to the next): any two bytes may end up side by side.
  for (const unsigned char* at = bytes;
       (at = static_cast<const unsigned char*>(std::memchr(at, 0x1F, bytes + n - at))) != nullptr;
       ++at) {
    const auto i = static_cast<std::size_t>(at - bytes);
    if (i + 2 >= n || bytes[i + 2] == 0x07 || bytes[i + 2] == 0x09) return ~std::uint64_t{0};
  }
  for (std::size_t i = 0; i < pair_tests_.size(); ++i) {
    for (const std::uint64_t set : pair_tests_[i].writers) {
      if ((present & set) == set) pairs |= std::uint64_t{1} << i;
    }
  }
  return pairs;
}

bool LineSelector::Met(std::string_view line, std::uint64_t present) const {
  std::uint64_t needs_met = 0;
  for (std::size_t j = 0; j < needs_.size(); ++j) {
    const Need& need = needs_[j];
    bool met = (present & need.self) != 0;
    for (const std::uint64_t set : need.writers) met = met || (present & set) == set;
    if (met) needs_met |= std::uint64_t{1} << j;
  }
  if ((needs_met & required_) != required_) return false;
  const auto has_bytes = [needs_met](const Form& form) {
    return (needs_met & form.needs) == form.needs;
  };
  for (const std::vector<Form>& forms : alternatives_) {
    if (std::none_of(forms.begin(), forms.end(), has_bytes)) return false;
  }
  if (pair_tests_.empty()) return true;
  // The line has the bytes of a form of every character: now whether they can stand side by
  // side as the forms and the keyword have them.
  const std::uint64_t pairs = PairsMet(line, present);
  if ((pairs & required_pairs_) != required_pairs_) return false;
  for (const std::vector<Form>& forms : alternatives_) {
    if (std::none_of(forms.begin(), forms.end(), [&](const Form& form) {
          return has_bytes(form) && (pairs & form.pairs) == form.pairs;
        })) {
      return false;
    }
  }
  return std::all_of(junctions_.begin(), junctions_.end(),
                     [pairs](std::uint64_t bits) { return (pairs & bits) != 0; });
}

bool LineSelector::Wants(std::string_view line) const {
  if (all_) return true;
#if defined(__SSE2__)
  if (vector_needs_ && line.size() >= kVector) return NeedsMet(line);
#endif
  // Bytes only the line itself can give are looked for first, the rarest first: most lines
  // with a candidate byte lack one of them.
  for (const char b : raw_only_) {
    if (std::memchr(line.data(), b, line.size()) == nullptr) return false;
  }
  if (!any_writers_ && alternatives_.empty() && pair_tests_.empty()) return true;
  std::uint64_t present = 0;
  for (const char c : line) present |= bits_[static_cast<unsigned char>(c)];
  if (alternatives_.empty() && pair_tests_.empty()) {
    for (const Need& need : needs_) {
      if ((present & need.self) != 0) continue;
      bool written = false;
      for (const std::uint64_t set : need.writers) written = written || (present & set) == set;
      if (!written) return false;
    }
    return true;
  }
  return Met(line, present);
}

}  // namespace sagasu::engine
