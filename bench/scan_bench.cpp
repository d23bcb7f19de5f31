// Times the reader's line scan alone, in memory, so its cost can be compared without the noise
// of the file system: reads the documents under a folder once, then runs the fast and the plain
// way over all of them several times with the line selector of a keyword.
//
//   sagasu-bench-scan DIR KEYWORD_CP932_HEX [ROUNDS [MAX_MB [fast|plain|both [fold]]]]
//
// With "fast" or "plain" only that way is run; with "fold", the selector of the keyword with its
// widths folded (LineSelector::FoldedWidth) is used. Only the first MAX_MB (default 4) of
// documents are read, so that they stay in the processor's cache as a read buffer does. Prints
// the candidate bytes and the pair (or the pair sets) the selector chose, then the best time of
// each way in milliseconds, and the lines each visited.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/document_reader.h"
#include "engine/keyword_matcher.h"
#include "engine/line_select.h"

namespace {

std::string FromHex(const std::string& hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  using sagasu::engine::LineWanted;
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: sagasu-bench-scan DIR KEYWORD_CP932_HEX [ROUNDS [MAX_MB "
                 "[fast|plain|both [fold]]]]\n");
    return 2;
  }
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 50;
  const std::size_t max_bytes = static_cast<std::size_t>(argc > 4 ? std::atoi(argv[4]) : 4) << 20;
  std::vector<std::string> documents;
  std::size_t total = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(argv[1])) {
    if (!entry.is_regular_file() || total >= max_bytes) continue;
    total += entry.file_size();
    std::ifstream in(entry.path(), std::ios::binary);
    documents.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  sagasu::engine::TextSample sample;
  std::size_t sampled = 0;
  for (const std::string& document : documents) {
    if (sampled >= (256u << 10) || document.size() <= sagasu::engine::kTextOffset) continue;
    sample.Add(std::string_view(document).substr(sagasu::engine::kTextOffset));
    sampled += document.size() - sagasu::engine::kTextOffset;
  }
  const bool fold = argc > 6 && std::string(argv[6]) == "fold";
  const sagasu::engine::LineSelector lines =
      fold ? sagasu::engine::LineSelector::FoldedWidth(FromHex(argv[2]), &sample)
           : sagasu::engine::LineSelector(FromHex(argv[2]), &sample);
  const sagasu::engine::StopFlag stop;
  std::printf("%zu documents, %zu bytes; candidates", documents.size(), total);
  for (const std::string* set : {&lines.candidates(), &lines.second_candidates()}) {
    std::printf(" {");
    for (const char c : *set) std::printf(" %02X", static_cast<unsigned char>(c));
    std::printf(" }");
  }
  if (lines.pair()) std::printf(", pair %02X %02X", lines.pair()->lead, lines.pair()->next);
  if (const auto& sets = lines.pair_sets()) {
    std::printf(", pair sets {");
    for (const char c : sets->leads) std::printf(" %02X", static_cast<unsigned char>(c));
    std::printf(" } {");
    for (const char c : sets->nexts) std::printf(" %02X", static_cast<unsigned char>(c));
    std::printf(" }%s", lines.dense_pairs() ? ", dense" : "");
  }
  std::printf("\n");
  const std::string only = argc > 5 ? argv[5] : "";
  for (const auto scan : {LineWanted::Scan::kFast, LineWanted::Scan::kPlain}) {
    if (only == (scan == LineWanted::Scan::kFast ? "plain" : "fast")) continue;
    double best = 1e30;
    std::size_t visited = 0;
    for (int r = 0; r < rounds; ++r) {
      visited = 0;
      const auto begin = std::chrono::steady_clock::now();
      for (const std::string& document : documents) {
        sagasu::engine::ReadDocumentLines(
            document, stop,
            [&](int, std::string_view) {
              ++visited;
              return false;
            },
            [](std::uint32_t, std::uint32_t) {}, LineWanted{lines, scan});
      }
      const std::chrono::duration<double, std::milli> took =
          std::chrono::steady_clock::now() - begin;
      best = std::min(best, took.count());
    }
    std::printf("%s %.3f ms, %zu lines visited\n",
                scan == LineWanted::Scan::kFast ? "fast" : "plain", best, visited);
  }
  return 0;
}
