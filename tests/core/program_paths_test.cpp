#include "core/program_paths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

namespace sagasu::core {
namespace {

TEST(ProgramPathsTest, ReportsTheRunningExecutable) {
  SetProgramPathForTesting("");
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe");
  EXPECT_EQ(ProgramDirectory(), exe.parent_path().string());
  EXPECT_EQ(ProgramBaseName(), exe.filename().string());
  EXPECT_EQ(ProgramSiblingPath(".ini"), exe.string() + ".ini");
}

TEST(ProgramPathsTest, OverrideForTests) {
  const struct {
    const char* program;
    const char* directory;
    const char* base;
    const char* html;
  } cases[] = {
      {"/opt/tools/sagasu", "/opt/tools", "sagasu", "/opt/tools/sagasu.html"},
      {"/sagasu", "/", "sagasu", "/sagasu.html"},
      {"/opt/OTHER", "/opt", "OTHER", "/opt/OTHER.html"},
      {"/opt/my.prog", "/opt", "my.prog", "/opt/my.prog.html"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    SetProgramPathForTesting(c.program);
    EXPECT_EQ(ProgramDirectory(), c.directory);
    EXPECT_EQ(ProgramBaseName(), c.base);
    EXPECT_EQ(ProgramSiblingPath(".html"), c.html);
  }
  SetProgramPathForTesting("");
}

TEST(ProgramPathsTest, ReplacedProgramFileKeepsItsPath) {
  const struct {
    const char* link;
    const char* path;
  } cases[] = {
      {"/opt/tools/sagasu", "/opt/tools/sagasu"},
      {"/opt/tools/sagasu (deleted)", "/opt/tools/sagasu"},
      {"/opt/my (deleted) tools/sagasu", "/opt/my (deleted) tools/sagasu"},
      {" (deleted)", " (deleted)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    EXPECT_EQ(ExecutablePathFromLink(c.link), c.path);
  }
}

}  // namespace
}  // namespace sagasu::core
