// Chooses, for each class of keyword the benchmark times, a keyword from an archive's own byte
// and character frequencies, so that the figures do not rest on words picked by hand.
//
//   sagasu-bench-keywords DIR [--seed S] [--sample-mb N] [--candidates N]
//
// Reads the text area (from 0x804 to the end) of .jaw documents spread evenly over the archive
// under DIR, in path order, up to --sample-mb (default 64) of text, and cuts and filters their
// lines as sagasu-cli does. From that sample it counts the raw text bytes, the characters of the
// filtered lines and, per line, the pairs of full-width kana and kanji, the runs of 4 digits and
// the runs of 3 upper-case ASCII letters. The claims about the whole archive are then checked
// over all of it: how often a word's bytes occur anywhere in the files, as ripgrep sees them,
// and in how many lines and titles sagasu-cli's way of reading finds the word. It prints one
// line per class, `CLASS KEYWORD COUNTS`, the keyword in UTF-8:
//   rare            two kanji, present in the sample's filtered lines, whose bytes occur 1-50
//                   times in the whole archive and which sagasu-cli finds in 1-50 lines, with
//                   the most frequent bytes among such words (the least frequent of its four
//                   bytes as frequent as can be): the hard case for a filter that looks for a
//                   keyword's rarest bytes first.
//   no-hits         two kanji from the most frequent ones, never adjacent in the sample's
//                   filtered lines, whose bytes never occur in the archive and which sagasu-cli
//                   finds nowhere (the filter can join the text on both sides of a record).
//   no-filter-byte  as no-hits, and none of its bytes one the line filter can write by itself
//                   (FilterMayProduce: spaces, CR LF, digits, "|" "-" "+", ruled lines and
//                   "このファイルは表示できません").
//   digits          4 digits present in the sample's filtered lines, as rare as can be.
//   filter-written  2 to 4 characters of "このファイルは表示できません", those with the most
//                   frequent bytes.
//   ascii           3 upper-case ASCII letters present in the sample's filtered lines, as rare
//                   as can be.
//   common-word     the two full-width kana or kanji that stand together in the most lines.
// Where a class has several equally fit words, --seed (default 1) chooses among the best
// --candidates (default 4) of them, so the same archive and seed always give the same keywords.
// "Present in the sample" is scaled to the archive: a rare word is one found in at most
// ceil(50 * sample / archive) sampled lines, at least 1. A class without any fit word is printed
// with the keyword "-".

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/cp932.h"
#include "engine/document_reader.h"
#include "engine/keyword_matcher.h"
#include "engine/line_filter.h"
#include "parse_number.h"

namespace {

namespace fs = std::filesystem;
namespace engine = sagasu::engine;

// splitmix64, as in the generator: the same choice on every platform.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }

 private:
  std::uint64_t state_;
};

bool IsKanji(unsigned lead, unsigned trail) {
  const bool lead_ok = (lead >= 0x88 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xEA);
  const bool trail_ok = trail >= 0x40 && trail <= 0xFC && trail != 0x7F;
  // JIS level 1 begins at 0x889F; level 2 ends at 0xEAA4.
  return lead_ok && trail_ok && !(lead == 0x88 && trail < 0x9F) && !(lead == 0xEA && trail > 0xA4);
}

bool IsKana(unsigned lead, unsigned trail) {
  return (lead == 0x82 && trail >= 0x9F && trail <= 0xF1) ||                 // hiragana
         (lead == 0x83 && trail >= 0x40 && trail <= 0x96 && trail != 0x7F);  // katakana
}

// The full-width kana and kanji, numbered densely so that pairs of them fit in one table.
class CharIndex {
 public:
  CharIndex() {
    index_.fill(-1);
    for (unsigned code = 0x8140; code < 0x10000; ++code) {
      if (IsKana(code >> 8, code & 0xFF) || IsKanji(code >> 8, code & 0xFF)) {
        index_[code] = static_cast<std::int32_t>(codes_.size());
        codes_.push_back(static_cast<std::uint16_t>(code));
      }
    }
  }
  std::int32_t Of(unsigned code) const { return index_[code]; }
  std::uint16_t Code(std::uint32_t index) const { return codes_[index]; }
  std::uint32_t size() const { return static_cast<std::uint32_t>(codes_.size()); }

 private:
  std::array<std::int32_t, 0x10000> index_;
  std::vector<std::uint16_t> codes_;
};

std::string CodeBytes(std::uint16_t code) {
  return {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
}

// A word that converts to UTF-8 and back to the same bytes: sagasu-cli takes its keyword in
// UTF-8, so a code CP932 does not assign cannot be given to it.
std::optional<std::string> RoundTrip(const std::string& cp932) {
  const std::string utf8 = engine::Cp932ToUtf8(cp932);
  const std::optional<std::string> back = engine::Utf8ToCp932(utf8);
  if (!back || *back != cp932) return std::nullopt;
  return utf8;
}

struct Sample {
  std::uint64_t archive_bytes = 0;
  std::uint64_t documents = 0;
  std::uint64_t sampled_documents = 0;
  std::uint64_t text_bytes = 0;             // raw text bytes of the sampled documents
  std::uint64_t lines = 0;                  // lines the reader visits (longer than 2 bytes)
  std::array<std::uint64_t, 256> bytes{};   // raw text bytes
  std::vector<std::uint64_t> chars;         // filtered two-byte characters, by code
  std::vector<std::uint32_t> pair_lines;    // lines holding each kana/kanji pair
  std::vector<std::uint32_t> digit_lines;   // lines holding each run of 4 digits
  std::vector<std::uint32_t> letter_lines;  // lines holding each run of 3 letters
};

class Sampler {
 public:
  Sampler(const CharIndex& index, Sample& sample) : index_(index), sample_(sample) {
    sample_.chars.assign(0x10000, 0);
    sample_.pair_lines.assign(static_cast<std::size_t>(index_.size()) * index_.size(), 0);
    sample_.digit_lines.assign(10000, 0);
    sample_.letter_lines.assign(26 * 26 * 26, 0);
    digit_seen_.assign(10000, UINT64_MAX);
    letter_seen_.assign(26 * 26 * 26, UINT64_MAX);
  }

  void Document(const std::string& document) {
    if (document.size() > engine::kTextOffset) {
      for (std::size_t i = engine::kTextOffset; i < document.size(); ++i)
        ++sample_.bytes[static_cast<unsigned char>(document[i])];
      sample_.text_bytes += document.size() - engine::kTextOffset;
    }
    const engine::StopFlag stop;
    engine::ReadDocumentLines(
        document, stop,
        [&](int, std::string_view raw) {
          engine::FilterLineTextInto(raw, stop, text_);
          Line(text_);
          return false;
        },
        {}, engine::LineWanted{engine::LineSelector::Every(), engine::LineWanted::Scan::kPlain});
  }

 private:
  // Walks one filtered line character by character, as the matcher does.
  void Line(std::string_view text) {
    const std::uint64_t line = sample_.lines++;
    pairs_.clear();
    std::int32_t previous = -1;  // the kana/kanji just before, or -1
    std::uint32_t digits = 0, digit_run = 0, letters = 0, letter_run = 0;
    for (std::size_t i = 0; i < text.size();) {
      const auto b = static_cast<unsigned char>(text[i]);
      if (engine::IsSjisLeadByte(b) && i + 1 < text.size()) {
        const unsigned code = b << 8 | static_cast<unsigned char>(text[i + 1]);
        ++sample_.chars[code];
        const std::int32_t current = index_.Of(code);
        if (previous >= 0 && current >= 0)
          pairs_.push_back(static_cast<std::uint32_t>(previous) * index_.size() +
                           static_cast<std::uint32_t>(current));
        previous = current;
        digit_run = letter_run = 0;
        i += 2;
        continue;
      }
      previous = -1;
      if (b >= '0' && b <= '9') {
        digits = (digits * 10 + (b - '0')) % 10000;
        if (++digit_run >= 4) Seen(digit_seen_, sample_.digit_lines, digits, line);
      } else {
        digit_run = 0;
      }
      if (b >= 'A' && b <= 'Z') {
        letters = (letters * 26 + (b - 'A')) % (26 * 26 * 26);
        if (++letter_run >= 3) Seen(letter_seen_, sample_.letter_lines, letters, line);
      } else {
        letter_run = 0;
      }
      ++i;
    }
    std::sort(pairs_.begin(), pairs_.end());
    pairs_.erase(std::unique(pairs_.begin(), pairs_.end()), pairs_.end());
    for (const std::uint32_t pair : pairs_) ++sample_.pair_lines[pair];
  }

  // Counts a line once for `key`, however often the key stands in it.
  static void Seen(std::vector<std::uint64_t>& seen, std::vector<std::uint32_t>& lines,
                   std::uint32_t key, std::uint64_t line) {
    if (seen[key] == line) return;
    seen[key] = line;
    ++lines[key];
  }

  const CharIndex& index_;
  Sample& sample_;
  std::string text_;
  std::vector<std::uint32_t> pairs_;
  std::vector<std::uint64_t> digit_seen_, letter_seen_;
};

std::string ReadWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes;
  std::error_code error;
  bytes.resize(static_cast<std::size_t>(fs::file_size(path, error)));
  if (error || !in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) return {};
  return bytes;
}

bool IsJaw(const fs::path& path) {
  std::string ext = path.extension().string();
  for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return ext == ".jaw";
}

// How often each of `words` (4 bytes each) occurs in every byte of every document, at any
// position: what ripgrep, matching the bytes, can find.
std::vector<std::uint64_t> ArchiveOccurrences(const std::vector<fs::path>& documents,
                                              const std::vector<std::uint32_t>& words) {
  std::vector<std::uint32_t> sorted = words;
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  std::vector<bool> first_two(0x10000, false);
  for (const std::uint32_t word : sorted) first_two[word >> 16] = true;
  std::vector<std::uint64_t> counts(sorted.size(), 0);
  for (const fs::path& path : documents) {
    const std::string document = ReadWhole(path);
    std::uint32_t window = 0;
    for (std::size_t i = 0; i < document.size(); ++i) {
      window = window << 8 | static_cast<unsigned char>(document[i]);
      if (i < 3 || !first_two[window >> 16]) continue;
      const auto at = std::lower_bound(sorted.begin(), sorted.end(), window);
      if (at != sorted.end() && *at == window)
        ++counts[static_cast<std::size_t>(at - sorted.begin())];
    }
  }
  std::vector<std::uint64_t> out;
  out.reserve(words.size());
  for (const std::uint32_t word : words)
    out.push_back(counts[static_cast<std::size_t>(
        std::lower_bound(sorted.begin(), sorted.end(), word) - sorted.begin())]);
  return out;
}

// A word that may be chosen, with what the choice goes by.
struct Candidate {
  std::string cp932;
  std::string utf8;
  double score = 0;  // higher is fitter
  // UINT64_MAX where not counted:
  std::uint64_t sample_lines = UINT64_MAX;  // sampled lines that hold it
  std::uint64_t archive = UINT64_MAX;       // occurrences in the whole archive
  std::uint64_t hit_lines = UINT64_MAX;     // sagasu-cli's hit lines in the whole archive
};

// The fittest candidates first (ties by their bytes, so the order never depends on the
// standard library), then the seed's choice among the best `best` of them.
std::optional<Candidate> Choose(std::vector<Candidate> candidates, std::uint64_t seed,
                                std::string_view cls, std::size_t best) {
  if (candidates.empty()) return std::nullopt;
  std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    return a.score != b.score ? a.score > b.score : a.cp932 < b.cp932;
  });
  std::uint64_t mix = seed;
  for (const char c : cls) mix = mix * 131 + static_cast<unsigned char>(c);
  Random random(mix);
  const std::size_t n = std::min(best, candidates.size());
  return candidates[random.Next() % n];
}

// The lines and titles in which sagasu-cli finds `cp932` over the whole archive, read as it
// reads them: the readable documents' lines cut, passed over where the keyword's line selector
// allows, filtered and matched at character boundaries. The filter joins the text on both sides
// of a control record, so a word can be found whose bytes the archive never holds together.
std::uint64_t HitLines(const std::vector<fs::path>& documents, const std::string& cp932) {
  const engine::KeywordMatcher matcher(cp932, engine::MatchMode::kShiftJis);
  const engine::StopFlag stop;
  std::string text;
  std::uint64_t hits = 0;
  for (const fs::path& path : documents) {
    const std::string document = ReadWhole(path);
    if (document.size() >= engine::kTitleOffset + engine::kTitleLength &&
        matcher.Contains(
            std::string_view(document).substr(engine::kTitleOffset, engine::kTitleLength)))
      ++hits;
    engine::ReadDocumentLines(
        document, stop,
        [&](int, std::string_view raw) {
          engine::FilterLineTextInto(raw, stop, text);
          if (matcher.Contains(text)) ++hits;
          return false;
        },
        {}, engine::LineWanted{matcher.lines(), engine::LineWanted::Scan::kFast});
  }
  return hits;
}

// As Choose, over the candidates that `fits` accepts: a choice it turns down is dropped and the
// seed chooses again among the rest.
std::optional<Candidate> ChooseChecked(std::vector<Candidate> candidates, std::uint64_t seed,
                                       std::string_view cls, std::size_t best,
                                       const std::function<bool(Candidate&)>& fits) {
  for (;;) {
    std::optional<Candidate> chosen = Choose(candidates, seed, cls, best);
    if (!chosen || fits(*chosen)) return chosen;
    std::erase_if(candidates, [&](const Candidate& c) { return c.cp932 == chosen->cp932; });
  }
}

std::uint32_t Word32(const std::string& four) {
  std::uint32_t w = 0;
  for (const char c : four) w = w << 8 | static_cast<unsigned char>(c);
  return w;
}

// The share of the sample's text bytes of the least frequent byte of `word`.
double LeastByteShare(const Sample& sample, std::string_view word) {
  std::uint64_t least = UINT64_MAX;
  for (const char c : word) least = std::min(least, sample.bytes[static_cast<unsigned char>(c)]);
  return sample.text_bytes == 0
             ? 0
             : static_cast<double>(least) / static_cast<double>(sample.text_bytes);
}

// One line of the output: the class, the keyword and what it was chosen by; the counts that
// were not taken for the class are left out.
void Print(std::string_view cls, const std::optional<Candidate>& chosen, const Sample& sample,
           const std::string& notes = {}) {
  std::printf("%.*s", static_cast<int>(cls.size()), cls.data());
  if (!chosen) {
    std::printf(" - none-fit\n");
    return;
  }
  std::printf(" %s", chosen->utf8.c_str());
  if (chosen->sample_lines != UINT64_MAX)
    std::printf(" sample_lines=%llu", static_cast<unsigned long long>(chosen->sample_lines));
  if (chosen->archive != UINT64_MAX)
    std::printf(" archive_occurrences=%llu", static_cast<unsigned long long>(chosen->archive));
  if (chosen->hit_lines != UINT64_MAX)
    std::printf(" hit_lines=%llu", static_cast<unsigned long long>(chosen->hit_lines));
  std::printf(" least_byte_share=%.5f%s\n", LeastByteShare(sample, chosen->cp932), notes.c_str());
}

int Usage() {
  std::fputs("usage: sagasu-bench-keywords DIR [--seed S] [--sample-mb N] [--candidates N]\n",
             stderr);
  return 2;
}

using sagasu::bench::ParseNumber;

}  // namespace

int main(int argc, char** argv) {
  fs::path dir;
  std::uint64_t seed = 1;
  std::uint64_t sample_mb = 64;
  std::uint64_t best = 4;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--seed" && has_value) {
      if (!ParseNumber(argv[++i], seed)) return Usage();
    } else if (arg == "--sample-mb" && has_value) {
      if (!ParseNumber(argv[++i], sample_mb) || sample_mb == 0) return Usage();
    } else if (arg == "--candidates" && has_value) {
      if (!ParseNumber(argv[++i], best) || best == 0) return Usage();
    } else if (!arg.empty() && arg[0] != '-' && dir.empty()) {
      dir = arg;
    } else {
      return Usage();
    }
  }
  if (dir.empty()) return Usage();

  std::vector<fs::path> documents;
  std::vector<std::uint64_t> sizes;
  std::error_code error;
  for (fs::recursive_directory_iterator it(dir, error), end; !error && it != end;
       it.increment(error)) {
    if (it->is_regular_file() && IsJaw(it->path())) documents.push_back(it->path());
  }
  if (error || documents.empty()) {
    std::fprintf(stderr, "sagasu-bench-keywords: no .jaw documents under %s\n", dir.c_str());
    return 1;
  }
  std::sort(documents.begin(), documents.end());
  Sample sample;
  for (const fs::path& path : documents) {
    sizes.push_back(fs::file_size(path));
    sample.archive_bytes += sizes.back();
  }
  sample.documents = documents.size();

  // Documents spread evenly over the archive: one is taken whenever the bytes taken so far
  // fall behind the wanted share of the bytes passed.
  const CharIndex index;
  Sampler sampler(index, sample);
  const double share = std::min(
      1.0, static_cast<double>(sample_mb << 20) / static_cast<double>(sample.archive_bytes));
  std::uint64_t passed = 0, taken = 0;
  for (std::size_t i = 0; i < documents.size(); ++i) {
    passed += sizes[i];
    if (static_cast<double>(taken) >= share * static_cast<double>(passed)) continue;
    taken += sizes[i];
    ++sample.sampled_documents;
    sampler.Document(ReadWhole(documents[i]));
  }
  const double scale = static_cast<double>(taken) / static_cast<double>(sample.archive_bytes);
  const auto rare_lines = static_cast<std::uint32_t>(std::max(1.0, std::ceil(50 * scale)));

  std::printf(
      "# %s: %llu documents, %llu bytes; sample: %llu documents, %llu text bytes, %llu "
      "lines; seed %llu; rare: at most %u sampled lines\n",
      dir.c_str(), static_cast<unsigned long long>(sample.documents),
      static_cast<unsigned long long>(sample.archive_bytes),
      static_cast<unsigned long long>(sample.sampled_documents),
      static_cast<unsigned long long>(sample.text_bytes),
      static_cast<unsigned long long>(sample.lines), static_cast<unsigned long long>(seed),
      rare_lines);

  // rare: kanji pairs seen in few sampled lines, fittest bytes first; the best few thousand are
  // counted in the whole archive, and those found 1-50 times there stay.
  {
    std::vector<Candidate> seen;
    for (std::uint32_t a = 0; a < index.size(); ++a) {
      const std::uint16_t ca = index.Code(a);
      if (!IsKanji(ca >> 8, ca & 0xFF)) continue;
      for (std::uint32_t b = 0; b < index.size(); ++b) {
        const std::uint32_t lines =
            sample.pair_lines[static_cast<std::size_t>(a) * index.size() + b];
        const std::uint16_t cb = index.Code(b);
        if (lines == 0 || lines > rare_lines || !IsKanji(cb >> 8, cb & 0xFF)) continue;
        Candidate c;
        c.cp932 = CodeBytes(ca) + CodeBytes(cb);
        c.score = LeastByteShare(sample, c.cp932);
        c.sample_lines = lines;
        seen.push_back(std::move(c));
      }
    }
    std::sort(seen.begin(), seen.end(), [](const Candidate& x, const Candidate& y) {
      return x.score != y.score ? x.score > y.score : x.cp932 < y.cp932;
    });
    std::vector<Candidate> fit;
    // Each batch is one pass over the archive; four are enough to find a few.
    constexpr std::size_t kBatch = 4096;
    for (std::size_t from = 0; from < std::min(seen.size(), 4 * kBatch) && fit.size() < best;
         from += kBatch) {
      std::vector<Candidate> batch(
          seen.begin() + static_cast<std::ptrdiff_t>(from),
          seen.begin() + static_cast<std::ptrdiff_t>(std::min(seen.size(), from + kBatch)));
      std::vector<std::uint32_t> words;
      for (const Candidate& c : batch) words.push_back(Word32(c.cp932));
      const std::vector<std::uint64_t> counts = ArchiveOccurrences(documents, words);
      for (std::size_t i = 0; i < batch.size(); ++i) {
        if (counts[i] < 1 || counts[i] > 50) continue;
        const std::optional<std::string> utf8 = RoundTrip(batch[i].cp932);
        if (!utf8) continue;
        batch[i].utf8 = *utf8;
        batch[i].archive = counts[i];
        fit.push_back(batch[i]);
      }
    }
    Print("rare",
          ChooseChecked(fit, seed, "rare", best,
                        [&](Candidate& c) {
                          c.hit_lines = HitLines(documents, c.cp932);
                          return c.hit_lines >= 1 && c.hit_lines <= 50;
                        }),
          sample);
  }

  // no-hits and no-filter-byte: pairs of the most frequent kanji that the sample never has
  // side by side, the most frequent first; those whose bytes the archive never holds stay. The
  // circle of frequent kanji widens until enough are found.
  const auto frequent_kanji = [&](bool no_filter_byte) {
    std::vector<std::uint16_t> kanji;
    for (unsigned code = 0; code < 0x10000; ++code) {
      if (!IsKanji(code >> 8, code & 0xFF) || sample.chars[code] == 0) continue;
      if (no_filter_byte && (engine::FilterMayProduce(static_cast<unsigned char>(code >> 8)) ||
                             engine::FilterMayProduce(static_cast<unsigned char>(code & 0xFF))))
        continue;
      if (!RoundTrip(CodeBytes(static_cast<std::uint16_t>(code)))) continue;
      kanji.push_back(static_cast<std::uint16_t>(code));
    }
    std::sort(kanji.begin(), kanji.end(), [&](std::uint16_t x, std::uint16_t y) {
      return sample.chars[x] != sample.chars[y] ? sample.chars[x] > sample.chars[y] : x < y;
    });
    return kanji;
  };
  for (const bool no_filter_byte : {false, true}) {
    const std::vector<std::uint16_t> kanji = frequent_kanji(no_filter_byte);
    std::vector<Candidate> fit;
    std::size_t counted = 0;  // the circle whose pairs were counted before
    for (std::size_t circle = 16; fit.size() < best && counted < kanji.size() && circle <= 1024;
         circle *= 4) {
      const std::size_t n = std::min(circle, kanji.size());
      std::vector<Candidate> batch;
      for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) {
          if (std::max(i, j) < counted) continue;
          const std::uint32_t pair = static_cast<std::uint32_t>(index.Of(kanji[i])) * index.size() +
                                     static_cast<std::uint32_t>(index.Of(kanji[j]));
          if (sample.pair_lines[pair] != 0) continue;
          Candidate c;
          c.cp932 = CodeBytes(kanji[i]) + CodeBytes(kanji[j]);
          c.utf8 = *RoundTrip(c.cp932);
          c.score = static_cast<double>(std::min(sample.chars[kanji[i]], sample.chars[kanji[j]])) /
                    static_cast<double>(std::max<std::uint64_t>(1, sample.text_bytes / 2));
          batch.push_back(std::move(c));
        }
      }
      std::vector<std::uint32_t> words;
      for (const Candidate& c : batch) words.push_back(Word32(c.cp932));
      const std::vector<std::uint64_t> counts = ArchiveOccurrences(documents, words);
      for (std::size_t i = 0; i < batch.size(); ++i) {
        if (counts[i] != 0) continue;
        batch[i].archive = 0;
        batch[i].sample_lines = 0;
        fit.push_back(batch[i]);
      }
      counted = n;
    }
    const char* cls = no_filter_byte ? "no-filter-byte" : "no-hits";
    const std::optional<Candidate> chosen = ChooseChecked(fit, seed, cls, best, [&](Candidate& c) {
      c.hit_lines = HitLines(documents, c.cp932);
      return c.hit_lines == 0;
    });
    char note[64];
    std::snprintf(note, sizeof note, " rarer_kanji_share=%.5f", chosen ? chosen->score : 0.0);
    Print(cls, chosen, sample, note);
  }

  // digits and ascii: runs present in the sample, the rarest first; among equally rare ones
  // those with the most frequent bytes.
  const auto rare_runs = [&](const std::vector<std::uint32_t>& lines, int length, int base,
                             char first) {
    std::vector<Candidate> fit;
    for (std::uint32_t key = 0; key < lines.size(); ++key) {
      if (lines[key] == 0) continue;
      Candidate c;
      c.cp932.assign(static_cast<std::size_t>(length), ' ');
      std::uint32_t k = key;
      for (int i = length - 1; i >= 0; --i, k /= static_cast<std::uint32_t>(base))
        c.cp932[static_cast<std::size_t>(i)] =
            static_cast<char>(first + static_cast<int>(k % base));
      c.utf8 = c.cp932;
      c.sample_lines = lines[key];
      // Fewer lines first; the byte share (below 1) orders equally rare ones.
      c.score = -static_cast<double>(lines[key]) + LeastByteShare(sample, c.cp932);
      fit.push_back(std::move(c));
    }
    return fit;
  };
  {
    std::optional<Candidate> digits =
        Choose(rare_runs(sample.digit_lines, 4, 10, '0'), seed, "digits", best);
    Print("digits", digits, sample);
  }

  // filter-written: pieces of the text the filter writes for a document it cannot show.
  {
    const std::string text = *engine::Utf8ToCp932("このファイルは表示できません");
    std::vector<Candidate> fit;
    for (std::size_t chars = 2; chars <= 4; ++chars) {
      for (std::size_t at = 0; at + 2 * chars <= text.size(); at += 2) {
        Candidate c;
        c.cp932 = text.substr(at, 2 * chars);
        c.utf8 = engine::Cp932ToUtf8(c.cp932);
        c.score = LeastByteShare(sample, c.cp932);
        fit.push_back(std::move(c));
      }
    }
    Print("filter-written", Choose(fit, seed, "filter-written", best), sample);
  }

  {
    std::optional<Candidate> ascii =
        Choose(rare_runs(sample.letter_lines, 3, 26, 'A'), seed, "ascii", best);
    Print("ascii", ascii, sample);
  }

  // common-word: the pair in the most lines; the seed has no say.
  {
    std::size_t most = 0;
    for (std::size_t pair = 0; pair < sample.pair_lines.size(); ++pair)
      if (sample.pair_lines[pair] > sample.pair_lines[most]) most = pair;
    std::optional<Candidate> common;
    if (sample.pair_lines[most] > 0) {
      Candidate c;
      c.cp932 = CodeBytes(index.Code(static_cast<std::uint32_t>(most / index.size()))) +
                CodeBytes(index.Code(static_cast<std::uint32_t>(most % index.size())));
      c.utf8 = engine::Cp932ToUtf8(c.cp932);
      c.sample_lines = sample.pair_lines[most];
      c.score = LeastByteShare(sample, c.cp932);
      common = c;
    }
    Print("common-word", common, sample);
  }
  return 0;
}
