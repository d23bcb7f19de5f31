/*
 * Checks WalkDirectory by turning its callbacks into lines of text and comparing the whole list,
 * so a missing, extra or misplaced callback fails a test. A test first builds a tree under a
 * temporary directory, then sets the stop flag or a hook if it needs one, and calls Walk last. The
 * flag and the hooks belong to the fixture: a hook runs inside a callback and can raise the flag
 * while the walk is under way. The test parameter decides how much listing help Walk gives, and
 * the expected list does not depend on it.
 */
#include "engine/directory_walk.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fixtures/deep_tree.h"
#include "fixtures/jaw_builder.h"
#include "fixtures/unprivileged.h"

namespace sagasu::engine {
namespace {

namespace fs = std::filesystem;
using testing::JawBuilder;
using testing::TempDir;

// Walks and records every callback as one line of text, with the temporary root shown as "~".
// Each test runs with the walk alone, with listings asked for ahead that no thread does (the walk
// does them when it comes to them), and with threads that do them ahead: the callbacks must be
// the same.
class WalkTest : public ::testing::TestWithParam<unsigned> {
 protected:
  std::string Root() const { return dir_.path().string(); }

  // Callers pass nested paths such as "X/one.jaw" without making "X" first, so they count on
  // WriteTo to create missing parents.
  void Document(const std::string& relative) const {
    JawBuilder().Line("text").WriteTo(dir_ / relative);
  }
  void Directory(const std::string& relative) const { fs::create_directories(dir_ / relative); }

  // Only the leading root is replaced: with the root "/tmp/t", "/tmp/t/X" becomes "~/X" and
  // "/tmp/t/" becomes "~/". A path outside the root, such as "/", comes back unchanged.
  std::string Shown(const std::string& path) const {
    const std::string root = Root();
    if (path.compare(0, root.size(), root) == 0) return "~" + path.substr(root.size());
    return path;
  }

  // The event list has no lock, so callbacks must not run at the same time as each other. The stop
  // flag is not reset here: once raised, it also holds for later walks of the same test.
  std::vector<std::string> Walk(const std::string& start, std::string_view pattern, bool sub_dirs) {
    std::vector<std::string> events;
    WalkCallbacks callbacks;
    callbacks.on_directory = [&](const std::string& directory) {
      // Recorded before the hook runs, so the directory at which a hook raises the stop flag is
      // still in the list.
      events.push_back("dir " + Shown(directory));
      if (after_directory) after_directory(directory);
    };
    callbacks.on_document = [&](const std::string& path, std::string_view name) {
      // Path and name are both written, so a name that differs from the last part of its path
      // shows up in the comparison.
      events.push_back("doc " + Shown(path) + " " + std::string(name));
      if (after_document) after_document(path);
    };
    callbacks.on_error = [&](const std::string& directory, ErrorNumber error) {
      events.push_back("err " + Shown(directory) + " " + std::to_string(static_cast<int>(error)));
    };
    if (GetParam() == 0) {
      WalkDirectory(start, pattern, sub_dirs, stop, callbacks);
      return events;
    }
    ListingHelp help;
    help.Open();
    std::atomic<bool> walking{true};
    // Declared after `help` and `walking`, which the threads use by reference: locals are
    // destroyed in reverse order, so the threads are joined while both still exist.
    std::vector<std::jthread> helpers;
    // Counting from 1 gives one thread fewer than the parameter: none for 1, three for 4.
    for (unsigned i = 1; i < GetParam(); ++i) {
      helpers.emplace_back([&] {
        while (walking.load()) {
          if (!help.Help()) std::this_thread::yield();
        }
      });
    }
    WalkDirectory(start, pattern, sub_dirs, stop, callbacks, &help);
    // Must come before the return: the destructor of a jthread joins it, and the helper loop ends
    // only when this flag is false, so the join would otherwise wait for ever.
    walking = false;
    return events;
  }

  // The tree of the example with two documents and two subdirectories, plus a little more.
  void BuildOrderTree() const {
    // Made in another order than the expected one, so the result cannot be right just by following
    // the order of creation.
    Document("B.JAW");
    Document("A.JAW");
    Document("c.jaw");
    Document("notes.txt");
    Document("X/one.jaw");
    Document("X/deep/z.jaw");
    Document("Y/two.jaw");
    Document("a/lower.JAW");
  }

  TempDir dir_;
  StopFlag stop{false};
  // Optional hooks, empty unless a test sets them before calling Walk; each runs after its event
  // has been recorded.
  std::function<void(const std::string&)> after_directory;
  std::function<void(const std::string&)> after_document;
};

TEST_P(WalkTest, FilesSortedThenSubdirectoriesDepthFirst) {
  BuildOrderTree();
  const std::vector<std::string> expected = {
      "dir ~",
      "doc ~/A.JAW A.JAW",
      "doc ~/B.JAW B.JAW",
      "doc ~/c.jaw c.jaw",
      "dir ~/X",
      "doc ~/X/one.jaw one.jaw",
      "dir ~/X/deep",
      "doc ~/X/deep/z.jaw z.jaw",
      "dir ~/Y",
      "doc ~/Y/two.jaw two.jaw",
      "dir ~/a",  // byte order: upper-case letters before lower-case ones
      "doc ~/a/lower.JAW lower.JAW",
  };
  // The pattern matches whatever the case, so "c.jaw" counts and "notes.txt" does not. It applies
  // to documents only: "X" and "Y" are entered without matching it.
  EXPECT_EQ(Walk(Root(), "*.JAW", true), expected);
}

TEST_P(WalkTest, WithoutSubdirectoriesOnlyTheStartIsListed) {
  BuildOrderTree();
  const std::vector<std::string> expected = {
      "dir ~",
      "doc ~/A.JAW A.JAW",
      "doc ~/B.JAW B.JAW",
      "doc ~/c.jaw c.jaw",
  };
  EXPECT_EQ(Walk(Root(), "*.JAW", false), expected);
}

// The start is reported as it was given, slash included, while the paths below it are joined with
// a single slash.
TEST_P(WalkTest, TrailingSlashOfStartIsNotDoubled) {
  Document("A.JAW");
  Document("X/b.jaw");
  const std::vector<std::string> expected = {
      "dir ~/",
      "doc ~/A.JAW A.JAW",
      "dir ~/X",
      "doc ~/X/b.jaw b.jaw",
  };
  EXPECT_EQ(Walk(Root() + "/", "*.JAW", true), expected);
}

TEST_P(WalkTest, RootDirectoryGivesSingleSlashPaths) {
  // Walk "/" only as far as its first subdirectory: the stop flag ends the walk there.
  std::vector<std::string> directories;
  // Keeps the raw paths, since the checks below look at their slashes. The second directory
  // reported is the first one below "/", and stopping there keeps the test from walking the whole
  // machine.
  after_directory = [&](const std::string& directory) {
    directories.push_back(directory);
    if (directories.size() == 2) stop = true;
  };
  Walk("/", "*.no-document-has-this-name", true);
  ASSERT_EQ(directories.size(), 2u) << "the root directory has no subdirectory";
  EXPECT_EQ(directories[0], "/");
  // The last slash being at index 0 means it is the only one: "/bin" gives 0, "//bin" would give
  // 1.
  EXPECT_EQ(directories[1].rfind('/'), 0u) << directories[1];
  // A bare "/" would pass the slash check as well; this rules it out.
  EXPECT_GT(directories[1].size(), 1u);
  EXPECT_NE(directories[1][1], '.') << "hidden directories are skipped";
}

TEST_P(WalkTest, HiddenNamesAreSkipped) {
  Document(".hidden.jaw");
  // The document's own name is not hidden, so its absence from the list shows that the hidden
  // directory is not entered.
  Document(".git/inside.jaw");
  Document("shown.jaw");
  const std::vector<std::string> expected = {"dir ~", "doc ~/shown.jaw shown.jaw"};
  EXPECT_EQ(Walk(Root(), "*.JAW", true), expected);
}

TEST_P(WalkTest, OnlyRegularFilesAreDocuments) {
  Document("real.jaw");
  // Pipe, folder and dangling link all have names that match the pattern, so only their kind can
  // keep them out of the documents.
  ASSERT_EQ(::mkfifo((dir_ / "pipe.jaw").c_str(), 0600), 0);
  Directory("folder.jaw");
  Document("folder.jaw/inside.jaw");
  ::symlink("nowhere.jaw", (dir_ / "dangling.jaw").c_str());
  const std::vector<std::string> expected = {
      "dir ~",
      "doc ~/real.jaw real.jaw",
      "dir ~/folder.jaw",  // a directory with a document's name is only a directory
      "doc ~/folder.jaw/inside.jaw inside.jaw",
  };
  EXPECT_EQ(Walk(Root(), "*.JAW", true), expected);
}

TEST_P(WalkTest, LinkToDocumentCountsLinkToDirectoryIsNotEntered) {
  Document("data/target.jaw");
  ASSERT_EQ(::symlink("data/target.jaw", (dir_ / "link.jaw").c_str()), 0);
  // Entering this link would report target.jaw a second time, under "alias". It must not even give
  // a "dir" event.
  ASSERT_EQ(::symlink("data", (dir_ / "alias").c_str()), 0);
  // A link back up would loop for ever if it were entered.
  ASSERT_EQ(::symlink("..", (dir_ / "data/up").c_str()), 0);
  const std::vector<std::string> expected = {
      "dir ~",
      "doc ~/link.jaw link.jaw",
      "dir ~/data",
      "doc ~/data/target.jaw target.jaw",
  };
  EXPECT_EQ(Walk(Root(), "*.JAW", true), expected);
}

// Without a wildcard the whole name must match, in any case: "REPORT.JAW.bak" and "REPORT1.JAW"
// are left out. "b/c" is still reported as a directory although nothing in it matches.
TEST_P(WalkTest, PatternWithNameFindsItInEveryDirectory) {
  Document("REPORT.JAW");
  Document("a/report.jaw");
  Document("a/other.jaw");
  Document("b/Report.Jaw");
  Document("b/REPORT.JAW.bak");
  Document("b/c/REPORT1.JAW");
  const std::vector<std::string> expected = {
      "dir ~",   "doc ~/REPORT.JAW REPORT.JAW",   "dir ~/a",   "doc ~/a/report.jaw report.jaw",
      "dir ~/b", "doc ~/b/Report.Jaw Report.Jaw", "dir ~/b/c",
  };
  EXPECT_EQ(Walk(Root(), "REPORT.JAW", true), expected);
}

TEST_P(WalkTest, StartThatCannotBeListedIsReported) {
  Document("file.jaw");
  struct Case {
    std::string start;
    std::string event;
  };
  const std::vector<Case> cases = {
      {Root() + "/file.jaw", "err ~/file.jaw 76"},  // a file where a directory is wanted
      {Root() + "/missing", "err ~/missing 53"},    // nothing there
      {Root() + "/file.jaw/below", "err ~/file.jaw/below 76"},  // a path through a file
      {"", "err  53"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    // The start is announced before its listing fails, so each case gives a "dir" event followed
    // by the error.
    const std::vector<std::string> expected = {"dir " + Shown(c.start), c.event};
    EXPECT_EQ(Walk(c.start, "*.JAW", true), expected);
  }
}

TEST_P(WalkTest, UnreadableDirectoryIsReportedAndSkipped) {
  Document("a/one.jaw");
  Document("b/secret.jaw");
  Document("c/three.jaw");
  // Comes after the documents are written, since nothing could be created in "b" without its
  // permissions.
  ASSERT_EQ(::chmod((dir_ / "b").c_str(), 0), 0);
  const std::vector<std::string> expected = {
      "dir ~",      "dir ~/a", "doc ~/a/one.jaw one.jaw",     "dir ~/b",
      "err ~/b 70", "dir ~/c", "doc ~/c/three.jaw three.jaw",
  };
  // Permission bits do not hold back the superuser, so the walk runs unprivileged; otherwise "b"
  // could be listed when the tests run as root.
  testing::RunUnprivileged(dir_.path(), [&] { EXPECT_EQ(Walk(Root(), "*.JAW", true), expected); });
}

TEST_P(WalkTest, DeepTreeIsWalkedToTheBottom) {
  std::string relative;
  for (int depth = 0; depth < 300; ++depth) relative += "d/";
  Document(relative + "bottom.jaw");
  const std::vector<std::string> events = Walk(Root(), "*.JAW", true);
  // The root, 300 nested directories and one document make 302 events.
  ASSERT_EQ(events.size(), 302u);
  EXPECT_EQ(events.back(), "doc ~/" + relative + "bottom.jaw bottom.jaw");
}

TEST_P(WalkTest, TreeDeeperThanThePathLimitIsWalkedWhole) {
  // 200 levels of 40-byte names: a path of 8 200 bytes at the bottom, twice PATH_MAX.
  const std::string name(40, 'n');
  constexpr int kDepth = 200;
  Document("first.jaw");
  Document("z/last.jaw");
  {
    // The block ends the chain's lifetime before the check after it, which expects the deep
    // directories to be gone.
    testing::DeepChain chain(Root(), name, kDepth);
    ASSERT_TRUE(chain.complete());
    ASSERT_TRUE(chain.WriteFile("bottom.jaw", JawBuilder().Line("text").Bytes()));
    const std::string bottom = Shown(chain.BottomPath());
    ASSERT_GT(chain.BottomPath().size(), static_cast<std::size_t>(PATH_MAX));

    const std::vector<std::string> events = Walk(Root(), "*.JAW", true);
    // Two events for the root and first.jaw, 200 for the chain, one for bottom.jaw and two for "z"
    // with its document: 205. The chain comes before "z" because 'n' sorts before 'z', so its
    // levels are events 2 to 201.
    ASSERT_EQ(events.size(), 2u + kDepth + 1u + 2u);
    EXPECT_EQ(events[0], "dir ~");
    EXPECT_EQ(events[1], "doc ~/first.jaw first.jaw");
    EXPECT_EQ(events[1 + kDepth], "dir " + bottom);
    EXPECT_EQ(events[2 + kDepth], "doc " + bottom + "/bottom.jaw bottom.jaw");
    EXPECT_EQ(events[3 + kDepth], "dir ~/z");
    EXPECT_EQ(events[4 + kDepth], "doc ~/z/last.jaw last.jaw");
    for (const std::string& event : events) EXPECT_FALSE(event.starts_with("err")) << event;
  }
  EXPECT_FALSE(fs::exists(dir_ / name)) << "the deep chain was not removed";
}

TEST_P(WalkTest, StopBeforeWalkListsNothing) {
  BuildOrderTree();
  stop = true;
  EXPECT_EQ(Walk(Root(), "*.JAW", true), std::vector<std::string>{});
}

TEST_P(WalkTest, StopAfterDocumentEndsTheWalk) {
  BuildOrderTree();
  // B.JAW and c.jaw lie in the same directory as A.JAW, so the flag must be looked at between
  // documents, not just between directories.
  after_document = [&](const std::string&) { stop = true; };
  const std::vector<std::string> expected = {"dir ~", "doc ~/A.JAW A.JAW"};
  EXPECT_EQ(Walk(Root(), "*.JAW", true), expected);
}

TEST_P(WalkTest, StopWhileListingSubdirectoryTakesNoneOfItsDocuments) {
  BuildOrderTree();
  after_directory = [&](const std::string& directory) {
    if (directory.ends_with("/X")) stop = true;
  };
  const std::vector<std::string> expected = {
      "dir ~", "doc ~/A.JAW A.JAW", "doc ~/B.JAW B.JAW", "doc ~/c.jaw c.jaw", "dir ~/X",
  };
  EXPECT_EQ(Walk(Root(), "*.JAW", true), expected);
}

// More subdirectories than are ever listed ahead at once, at several depths, with documents,
// hidden and unreadable directories among them: the same callbacks in the same order as a
// walk alone.
TEST_P(WalkTest, WideTreeGivesTheCallbacksOfAWalkAlone) {
  for (int a = 0; a < 40; ++a) {
    const std::string top = "t" + std::to_string(a);
    Document(top + "/doc" + std::to_string(a) + ".jaw");
    // Tops 0, 7, 14, 21, 28 and 35 get 12 subdirectories, the other 34 get 2: 140 in all, each
    // with a document.
    for (int b = 0; b < (a % 7 == 0 ? 12 : 2); ++b) {
      const std::string mid = top + "/m" + std::to_string(b);
      Document(mid + "/x.jaw");
      if (b == 1) Directory(mid + "/empty");
      if (a == 3 && b == 0) Directory(mid + "/.hidden/deeper");
    }
  }
  Directory("t5/locked/inner");
  Document("t5/locked/inner/secret.jaw");
  ASSERT_EQ(::chmod((dir_ / "t5" / "locked").c_str(), 0), 0);
  testing::RunUnprivileged(dir_.path(), [&] {
    std::vector<std::string> alone;
    {
      std::vector<std::string> events;
      WalkCallbacks callbacks;
      callbacks.on_directory = [&](const std::string& d) { events.push_back("dir " + Shown(d)); };
      callbacks.on_document = [&](const std::string& path, std::string_view) {
        events.push_back("doc " + Shown(path));
      };
      callbacks.on_error = [&](const std::string& d, ErrorNumber error) {
        events.push_back("err " + Shown(d) + " " + std::to_string(static_cast<int>(error)));
      };
      // The reference walk is made directly rather than through Walk, so it is the same for every
      // test parameter.
      WalkDirectory(Root(), "*.JAW", true, stop, callbacks, 0);
      alone = std::move(events);
    }
    const std::vector<std::string> walked = Walk(Root(), "*.JAW", true);
    std::vector<std::string> shortened;
    for (const std::string& event : walked) {
      // Walk ends a "doc" line with the name, which the reference leaves out: "doc ~/t0/doc0.jaw
      // doc0.jaw" is cut at its last space. This needs names without blanks. An "err" line stays
      // whole, as its last word is the error number.
      shortened.push_back(event.rfind("doc ", 0) == 0 ? event.substr(0, event.rfind(' ')) : event);
    }
    EXPECT_EQ(shortened, alone);
    // Two walks that both broke off early would still be equal; the lower bound catches that. The
    // full tree gives far more events, 180 of them documents.
    EXPECT_GT(alone.size(), 150u);
  });
}

// 0: no help; 1: listings asked for, no thread to do them; N: N - 1 threads that do them.
INSTANTIATE_TEST_SUITE_P(Helpers, WalkTest, ::testing::Values(0u, 1u, 4u),
                         [](const ::testing::TestParamInfo<unsigned>& param) {
                           // These become part of the test names, where GoogleTest wants letters
                           // and digits, without blanks; 4 gives "3Helpers".
                           if (param.param == 0) return std::string("Alone");
                           if (param.param == 1) return std::string("AskedUndone");
                           return std::to_string(param.param - 1) + "Helpers";
                         });

}  // namespace
}  // namespace sagasu::engine
