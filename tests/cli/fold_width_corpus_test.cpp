// sagasu-cli --fold-width on the real sample documents (tests/fixtures/real): the output is that
// of a search that reads every line the plain way, filters it and matches it with its widths
// folded, for keywords in either width, alone and with the options that end a document early.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "cli_test_support.h"
#include "engine/cp932.h"
#include "engine/document_reader.h"
#include "engine/keyword_matcher.h"
#include "engine/line_filter.h"
#include "engine/result_line.h"

namespace sagasu::testing {
namespace {

namespace fs = std::filesystem;

// The documents a recursive search with --glob '*.J?W' visits under `dir`, in its order: the
// files of a folder sorted by name, then each subfolder, sorted, depth first.
std::vector<std::string> Documents(const fs::path& dir) {
  std::vector<std::string> files;
  std::vector<fs::path> folders;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_directory()) {
      folders.push_back(entry.path());
    } else if (entry.is_regular_file() && name.size() > 4 && name[name.size() - 4] == '.' &&
               (name[name.size() - 3] == 'j' || name[name.size() - 3] == 'J') &&
               (name.back() == 'w' || name.back() == 'W')) {
      files.push_back(entry.path().string());
    }
  }
  std::sort(files.begin(), files.end());
  std::sort(folders.begin(), folders.end());
  for (const fs::path& folder : folders) {
    for (std::string& file : Documents(folder)) files.push_back(std::move(file));
  }
  return files;
}

// The output of the search of `path`, every line of the document read the plain way, filtered
// and matched with the widths folded; with `one_line`, up to the first hit line.
std::string ReferenceOutput(const std::string& path, const std::string& keyword, bool one_line) {
  const engine::KeywordMatcher matcher(keyword, engine::MatchMode::kFoldWidth);
  const engine::StopFlag stop{false};
  std::string hits;
  const engine::ReadResult result = engine::ReadDocumentFileLines(
      path, stop,
      [&](int number, std::string_view raw) {
        const std::string text = engine::FilterLineText(raw, stop);
        if (!matcher.Contains(text)) return false;
        hits += std::to_string(number) + ":" + engine::Cp932ToUtf8(text) + "\n";
        return one_line;
      },
      {}, engine::LineWanted{engine::LineSelector::Every(), engine::LineWanted::Scan::kPlain});
  const std::string header = "<<<" + path + ">>>\n";
  if (result.status == engine::ReadStatus::kLocked) {
    return header + engine::Cp932ToUtf8(engine::kLockLineCp932) + "\n";
  }
  return hits.empty() ? "" : header + hits;
}

struct CorpusCase {
  const char* keyword;  // UTF-8, as typed
  bool hits;            // the real documents hold it
  friend void PrintTo(const CorpusCase& c, std::ostream* os) { *os << c.keyword; }
};

class FoldWidthCorpusTest : public ::testing::TestWithParam<CorpusCase> {};

TEST_P(FoldWidthCorpusTest, PrintsWhatTestingEveryLineFinds) {
  const std::string keyword = engine::Utf8ToCp932(GetParam().keyword).value();
  const std::vector<std::string> documents = Documents(SAGASU_TEST_CORPUS_DIR);
  ASSERT_GE(documents.size(), 4u);
  for (const bool one_line : {false, true}) {
    SCOPED_TRACE(one_line ? "-1" : "every hit line");
    std::string expected;
    for (const std::string& path : documents) expected += ReferenceOutput(path, keyword, one_line);
    std::vector<std::string> args = {"-r", "--fold-width", "--glob", "*.J?W"};
    if (one_line) args.push_back("-1");
    args.push_back(GetParam().keyword);
    args.push_back(SAGASU_TEST_CORPUS_DIR);
    const ProcessResult result = RunCli(args);
    EXPECT_EQ(result.out, expected);
    // Hit lines, or only the locked document's lines.
    const std::vector<std::string> lines = SplitLines(result.out);
    EXPECT_EQ(std::any_of(lines.begin(), lines.end(),
                          [](const std::string& line) {
                            return !line.empty() && line[0] >= '1' && line[0] <= '9';
                          }),
              GetParam().hits)
        << result.out;
    EXPECT_EQ(result.status, 0);
    // Each document on its own, as a START.
    for (const std::string& path : documents) {
      const ProcessResult one = RunCli({"--fold-width", "-j1", GetParam().keyword, path});
      EXPECT_EQ(one.out, ReferenceOutput(path, keyword, false)) << path;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Keywords, FoldWidthCorpusTest,
                         ::testing::Values(CorpusCase{"ｼｰﾄ", true}, CorpusCase{"シート", true},
                                           CorpusCase{"ｼｰﾄ1", true}, CorpusCase{"シート１", true},
                                           CorpusCase{"ﾃｽﾄ", true}, CorpusCase{"テスト", true},
                                           CorpusCase{"ｔｅｓｔ", true},
                                           CorpusCase{"ｓｈｅｅｔ１", true},
                                           CorpusCase{"sheet1", true}, CorpusCase{"一太郎", true},
                                           CorpusCase{"１", true}, CorpusCase{"ｰﾄ", true},
                                           CorpusCase{"ＴＥＳＴ", false}, CorpusCase{"ｼｰﾂ", false},
                                           CorpusCase{"ｶﾞ", false}),
                         [](const auto& test) { return "Case" + std::to_string(test.index); });

}  // namespace
}  // namespace sagasu::testing
