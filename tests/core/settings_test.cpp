#include "core/settings.h"

#include <gtest/gtest.h>

#include <string>

#include "core/program_paths.h"
#include "core/shared_state.h"
#include "fixtures/jaw_builder.h"

namespace sagasu::core {
namespace {

using sagasu::testing::ReadFileBytes;
using sagasu::testing::TempDir;
using sagasu::testing::WriteFileBytes;

std::string Flags() {
  std::string s;
  for (bool flag : {gSearchSubDir, gStopFirstFile, gOneLine, gSearchTitle}) s += flag ? '1' : '0';
  return s;
}

void SetFlags(bool sub_dir, bool first_file, bool one_line, bool title) {
  gSearchSubDir = sub_dir;
  gStopFirstFile = first_file;
  gOneLine = one_line;
  gSearchTitle = title;
}

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetProgramPathForTesting((dir_ / "sagasu").string());
    SetFlags(false, false, false, false);
  }
  void TearDown() override {
    SetProgramPathForTesting("");
    SetFlags(false, false, false, false);
  }
  std::string Ini() const { return (dir_ / "sagasu.ini").string(); }

  TempDir dir_;
};

TEST_F(SettingsTest, FileLiesBesideTheProgramUnderItsName) {
  EXPECT_EQ(SettingsFilePath(), Ini());
  SetProgramPathForTesting((dir_ / "other").string());
  EXPECT_EQ(SettingsFilePath(), (dir_ / "other.ini").string());
}

TEST_F(SettingsTest, ProgramInTheRootDirectory) {
  SetProgramPathForTesting("/sagasu");
  EXPECT_EQ(SettingsFilePath(), "/sagasu.ini");
}

TEST_F(SettingsTest, NoFileMeansAllOffAndQuittingCreatesIt) {
  SetFlags(true, true, true, true);
  LoadSettings();
  EXPECT_EQ(Flags(), "0000");
  SaveSettings();
  EXPECT_EQ(ReadFileBytes(Ini()),
            "[Sagasu]\nSearchSubDir= 0\nStopFirstFile= 0\nOneLine= 0\nSearchTitle= 0\n");
}

TEST_F(SettingsTest, ReadsEachKeyIntoItsFlag) {
  const struct {
    const char* text;
    const char* flags;
  } cases[] = {
      {"[Sagasu]\nSearchSubDir= 1\nStopFirstFile= 0\nOneLine= 0\nSearchTitle= 0\n", "1000"},
      {"[Sagasu]\nSearchSubDir=0\nStopFirstFile=1\nOneLine=0\nSearchTitle=0\n", "0100"},
      {"[Sagasu]\r\nOneLine=1\r\n", "0010"},
      {"[sagasu]\nsearchtitle=2\n", "0001"},
      {"[Sagasu]\nSearchSubDir= 1\nStopFirstFile= 1\nOneLine= 1\nSearchTitle= 1\n", "1111"},
      {"[Sagasu]\nSearchSubDir=yes\nStopFirstFile=-1\nOneLine=\nSearchTitle= 0\n", "0100"},
      {"[Other]\nSearchSubDir=1\n", "0000"},
      {"garbage\x81\xff\n=\n[\n", "0000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    WriteFileBytes(Ini(), c.text);
    SetFlags(false, false, false, false);
    LoadSettings();
    EXPECT_EQ(Flags(), c.flags);
  }
}

TEST_F(SettingsTest, ValueTwoReadsOnAndIsWrittenBackAsOne) {
  WriteFileBytes(Ini(), "[Sagasu]\r\nSearchSubDir=2\r\nStopFirstFile=0\r\n");
  LoadSettings();
  EXPECT_EQ(Flags(), "1000");
  SaveSettings();
  EXPECT_EQ(ReadFileBytes(Ini()),
            "[Sagasu]\r\nSearchSubDir= 1\r\nStopFirstFile= 0\r\nOneLine= 0\r\nSearchTitle= 0\r\n");
}

TEST_F(SettingsTest, SaveLeavesOtherLinesByteForByte) {
  WriteFileBytes(Ini(),
                 "; Sagasu settings\n[Window]\nLeft=10\n\n[SAGASU]\nOneLine=1\nExtra = keep me \n"
                 "\n[Tail]\nSearchSubDir=7");
  SetFlags(true, false, false, true);
  SaveSettings();
  EXPECT_EQ(ReadFileBytes(Ini()),
            "; Sagasu settings\n[Window]\nLeft=10\n\n[SAGASU]\nOneLine= 0\nExtra = keep me \n"
            "SearchSubDir= 1\nStopFirstFile= 0\nSearchTitle= 1\n\n[Tail]\nSearchSubDir=7");
}

TEST_F(SettingsTest, ProgramUnderAnotherNameUsesItsOwnFile) {
  WriteFileBytes(Ini(), "[Sagasu]\nOneLine=1\n");
  WriteFileBytes(dir_ / "other.ini", "[Sagasu]\nSearchTitle=1\n");
  SetProgramPathForTesting((dir_ / "other").string());
  LoadSettings();
  EXPECT_EQ(Flags(), "0001");
  SaveSettings();
  EXPECT_EQ(ReadFileBytes(dir_ / "other.ini"),
            "[Sagasu]\nSearchTitle= 1\nSearchSubDir= 0\nStopFirstFile= 0\nOneLine= 0\n");
  EXPECT_EQ(ReadFileBytes(Ini()), "[Sagasu]\nOneLine=1\n");
}

TEST_F(SettingsTest, UnwritableDirectoryIsSilentlyNotSaved) {
  WriteFileBytes(dir_ / "notadir", "x");
  SetProgramPathForTesting((dir_ / "notadir" / "sagasu").string());
  SetFlags(true, true, true, true);
  SaveSettings();  // nothing to see: no crash, no file
  LoadSettings();
  EXPECT_EQ(Flags(), "0000");
  EXPECT_EQ(ReadFileBytes(dir_ / "notadir"), "x");
}

}  // namespace
}  // namespace sagasu::core
