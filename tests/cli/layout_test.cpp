// sagasu-cli on Ver.6 documents (.JBW) and templates (.JUW): the text of the Ver.5 samples, read
// through their size field at 0x610.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "cli_test_support.h"
#include "engine/document_reader.h"
#include "fixtures/jaw_builder.h"

namespace sagasu::testing {
namespace {

namespace fs = std::filesystem;

const fs::path kCorpus = SAGASU_TEST_CORPUS_DIR;
const fs::path kVer6Basic = kCorpus / "variants" / "ver6_taro2016_basic.jbw";
const fs::path kVer6Template = kCorpus / "variants" / "ver6_taro2016_temp.juw";
const fs::path kVer5Basic = kCorpus / "ver5_taro2016_basic.jaw";
const fs::path kVer5Template = kCorpus / "ver5_taro2016_temp.jtw";

struct DumpFormat {
  const char* name;
  std::vector<std::string> args;  // before the file
};
void PrintTo(const DumpFormat& format, std::ostream* os) { *os << format.name; }

class Ver6DumpTest : public ::testing::TestWithParam<DumpFormat> {
 protected:
  ProcessResult Dump(const fs::path& path) {
    std::vector<std::string> args = GetParam().args;
    args.push_back(path.string());
    return RunCli(args);
  }
};

// The Ver.6 document and template print what their Ver.5 twins print.
TEST_P(Ver6DumpTest, PrintsWhatTheVer5FilePrints) {
  for (const auto& [ver6, ver5_path] :
       {std::pair{kVer6Basic, kVer5Basic}, std::pair{kVer6Template, kVer5Template}}) {
    SCOPED_TRACE(ver6.filename().string());
    const ProcessResult ver5 = Dump(ver5_path);
    ASSERT_EQ(ver5.status, 0);
    ASSERT_NE(ver5.out.find("sheet1"), std::string::npos) << ver5.out;
    const ProcessResult printed = Dump(ver6);
    EXPECT_EQ(printed.out, ver5.out);
    EXPECT_EQ(printed.err, "");
    EXPECT_EQ(printed.status, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, Ver6DumpTest,
                         ::testing::Values(DumpFormat{"Lines", {"--dump"}},
                                           DumpFormat{"Cp932", {"--dump", "--encoding=cp932"}},
                                           DumpFormat{"Plain", {"--dump", "--plain"}},
                                           DumpFormat{"Html", {"--dump", "--html"}}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(Ver6Dump, LinesOfTheDocument) {
  const ProcessResult result = RunCli({"--dump", kVer6Basic.string()});
  EXPECT_EQ(result.out, "1:test\n3:テスト\n5:一太郎\n7:sheet1\n9:シート1\n");
  EXPECT_EQ(result.status, 0);
}

// Read from standard input, the document is kept as far as its Ver.6 size field reaches, also
// when the pipe gives its fixed fields in two pieces, the first of them past the Ver.5 size
// field and short of the text.
TEST(Ver6Dump, StandardInput) {
  const std::string expected = RunCli({"--dump", kVer5Basic.string()}).out;
  const ProcessResult whole = RunCli({"--dump", "-"}, StdinFromPipe(ReadFileBytes(kVer6Basic)));
  EXPECT_EQ(whole.out, expected);
  EXPECT_EQ(whole.status, 0);

  const std::uint32_t first = engine::kSizeOffset + 0xF0;
  const std::string file = "'" + kVer6Basic.string() + "'";
  const std::string command = "{ head -c " + std::to_string(first) + " " + file +
                              "; sleep 0.3; tail -c +" + std::to_string(first + 1) + " " + file +
                              "; } | '" + SAGASU_CLI_PATH + "' --dump -";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  const int status = ::pclose(pipe);
  EXPECT_EQ(out, expected);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A Ver.6 document whose Ver.5 size field says less than its own: its whole text is read.
TEST(Ver6Dump, SizeFieldOfTheLayoutCounts) {
  TempDir dir;
  const auto text = [](JawBuilder builder) {
    for (int i = 1; i <= 300; ++i) builder.Line("line " + std::to_string(i));
    return builder;
  };
  const std::string ver6 =
      text(JawBuilder().Ver6().Patch(engine::kSizeOffset, "\x05")).WriteTo(dir / "a.jbw").string();
  const std::string ver5 = text(JawBuilder()).WriteTo(dir / "a.jaw").string();
  const ProcessResult expected = RunCli({"--dump", ver5});
  ASSERT_NE(expected.out.find("300:line 300\n"), std::string::npos);
  EXPECT_EQ(RunCli({"--dump", ver6}).out, expected.out);
  EXPECT_EQ(RunCli({"--dump", "-"}, StdinFromPipe(ReadFileBytes(ver6))).out, expected.out);
}

struct SearchCase {
  const char* name;
  fs::path sample;
  std::string keyword;
  std::string hit;
};
void PrintTo(const SearchCase& c, std::ostream* os) { *os << c.name; }

class Ver6SearchTest : public ::testing::TestWithParam<SearchCase> {};

// The sample named on its own as the start.
TEST_P(Ver6SearchTest, FindsTheLine) {
  const SearchCase& c = GetParam();
  TempDir dir;
  const fs::path copy = dir.path() / c.sample.filename();
  fs::copy_file(c.sample, copy);
  const ProcessResult result = RunCli({c.keyword, copy.string()});
  EXPECT_EQ(result.out, "<<<" + copy.string() + ">>>\n" + c.hit + "\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Ver6SearchTest,
    ::testing::Values(SearchCase{"DocumentKatakana", kVer6Basic, "テスト", "3:テスト"},
                      SearchCase{"DocumentLastLine", kVer6Basic, "シート", "9:シート1"},
                      SearchCase{"TemplateKanji", kVer6Template, "一太郎", "5:一太郎"}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace sagasu::testing
