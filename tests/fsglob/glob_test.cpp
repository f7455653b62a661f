/*
 * Checks file globbing against real folder trees. The fixture gives each of its tests a folder of
 * its own under the temp directory, and its helper anchors a pattern there and cuts that prefix
 * off the hits, so tests compare short relative names. Malformed patterns and the variant that
 * reports file kinds are called directly, since those tests need the error or the kind. The last
 * test does without the fixture, because a relative pattern needs a changed working directory.
 */
#include "fsglob/glob.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

class Glob : public testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name together keep tests that run at the same time out of each
    // other's trees.
    root_ =
        fs::temp_directory_path() / ("fsglob_test_" + std::to_string(::getpid()) + "_" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override {
    std::error_code ignored;
    // One test takes all rights from this folder, and remove_all could not enter it without them.
    // Elsewhere the folder does not exist, hence the ignored error.
    fs::permissions(root_ / "locked", fs::perms::owner_all, ignored);
    fs::remove_all(root_);
  }
  void touch(const std::string& rel) {
    fs::create_directories((root_ / rel).parent_path());
    std::ofstream(root_ / rel) << "x";
  }
  // Keeps the order in which the hits came, so comparisons check the order too. An error fails the
  // test here and yields an empty list.
  std::vector<std::string> glob(const std::string& rel) {
    auto got = fsglob::glob(root_.string() + "/" + rel);
    EXPECT_TRUE(got) << got.error().text();
    std::vector<std::string> out;
    if (got) {
      // The extra 1 drops the slash: with root "/tmp/r", "/tmp/r/in1/a.edi" is cut at 7 and gives
      // "in1/a.edi".
      for (auto& p : *got) out.push_back(p.substr(root_.string().size() + 1));
    }
    return out;
  }
  fs::path root_;
};

using Names = std::vector<std::string>;

TEST_F(Glob, MatchesInByteOrderOfNames) {
  for (const char* n : {"b.edi", "B.edi", "a.edi", "_x.edi", "a.EDI", "c.txt", "aa.edi", ".h.edi"})
    touch(n);
  // The order follows byte values: '.' (0x2E), 'B' (0x42), '_' (0x5F), 'a' (0x61). So "a.edi"
  // precedes "aa.edi", and a leading dot does not hide a name from the star.
  EXPECT_EQ(glob("*.edi"), (Names{".h.edi", "B.edi", "_x.edi", "a.edi", "aa.edi", "b.edi"}));
  EXPECT_EQ(glob("?.edi"), (Names{"B.edi", "a.edi", "b.edi"}));
  EXPECT_EQ(glob("[^a-z]*.edi"), (Names{".h.edi", "B.edi", "_x.edi"}));
  EXPECT_EQ(glob("*.zip"), Names{});
}

TEST_F(Glob, FolderPartsAreMatchedElementByElement) {
  for (const char* n : {"in1/a.edi", "in2/b.edi", "in2/sub/c.edi", "out/d.edi", "in3.edi"})
    touch(n);
  EXPECT_EQ(glob("in?/*.edi"), (Names{"in1/a.edi", "in2/b.edi"}));
  EXPECT_EQ(glob("*/*.edi"), (Names{"in1/a.edi", "in2/b.edi", "out/d.edi"}));
  EXPECT_EQ(glob("in*/*/*.edi"), (Names{"in2/sub/c.edi"}));
  EXPECT_EQ(glob("in*"), (Names{"in1", "in2", "in3.edi"}));
  // A file in the folder position is not a folder to search.
  EXPECT_EQ(glob("in3*/x"), Names{});
}

TEST_F(Glob, PatternWithoutWildcardsNamesAnExistingPath) {
  touch("plain.edi");
  EXPECT_EQ(glob("plain.edi"), Names{"plain.edi"});
  EXPECT_EQ(glob("missing.edi"), Names{});
  // An escaped wildcard is a literal character, found by listing the folder.
  touch("star*.edi");
  EXPECT_EQ(glob("star\\*.edi"), Names{"star*.edi"});
}

TEST_F(Glob, UnreadableOrMissingFoldersAreSkipped) {
  touch("locked/a.edi");
  touch("open/a.edi");
  fs::permissions(root_ / "locked", fs::perms::none);
  bool root = ::geteuid() == 0;  // root reads any folder
  EXPECT_EQ(glob("*/a.edi"), root ? (Names{"locked/a.edi", "open/a.edi"}) : Names{"open/a.edi"});
  EXPECT_EQ(glob("nowhere/*.edi"), Names{});
}

TEST_F(Glob, MalformedPatternFails) {
  touch("a.edi");
  // "[a/b]*" fails although its brackets balance: a class cannot reach across a slash. The last
  // pattern ends in a lone backslash with nothing to escape.
  for (const char* p : {"[", "*.[", "[a/b]*", "x[/*.edi", "a\\"}) {
    auto got = fsglob::glob(root_.string() + "/" + p);
    ASSERT_FALSE(got) << p;
    EXPECT_TRUE(got.error().is(fsglob::ErrBadPattern)) << p;
  }
}

TEST_F(Glob, FilesComeWithTheirKindAndFoldersAndStagingAreLeftOut) {
  touch("a.edi");
  touch("sub/b.edi");
  touch(".vemotmp/1.0.x.host.tmp");  // being written, never an input
  fs::create_symlink(root_ / "a.edi", root_ / "l.edi");
  ASSERT_EQ(::mkfifo((root_ / "p.edi").c_str(), 0600), 0);
  auto got = fsglob::globFiles(root_.string() + "/*");
  ASSERT_TRUE(got) << got.error().text();
  std::vector<std::pair<std::string, fsglob::Kind>> kinds;
  for (const auto& e : *got) kinds.emplace_back(fs::path(e.path).filename(), e.kind);
  EXPECT_EQ(kinds,
            (std::vector<std::pair<std::string, fsglob::Kind>>{{"a.edi", fsglob::Kind::File},
                                                               {"l.edi", fsglob::Kind::Link},
                                                               {"p.edi", fsglob::Kind::Pipe}}));
  // A star also matches names with a leading dot, so the single hit shows that the staging folder
  // was left out on purpose.
  auto nested = fsglob::globFiles(root_.string() + "/*/*");
  ASSERT_TRUE(nested);
  ASSERT_EQ(nested->size(), 1u);
  EXPECT_EQ(nested->front().path, (root_ / "sub/b.edi").string());
  EXPECT_EQ(fsglob::kindName(fsglob::Kind::Pipe), "named pipe");
  EXPECT_TRUE(fsglob::globFiles(root_.string() + "/[").error().is(fsglob::ErrBadPattern));
}

TEST(GlobRelative, RelativePatternGivesRelativePaths) {
  fs::path dir = fs::temp_directory_path() / ("fsglob_rel_" + std::to_string(::getpid()));
  fs::create_directories(dir / "sub");
  std::ofstream(dir / "sub" / "f.edi") << "x";
  fs::path old = fs::current_path();
  // The working directory belongs to the whole process, so it is restored before the assertions,
  // which may leave the test early.
  fs::current_path(dir);
  auto got = fsglob::glob("sub/*.edi");
  auto top = fsglob::glob("*");
  fs::current_path(old);
  fs::remove_all(dir);
  ASSERT_TRUE(got && top);
  EXPECT_EQ(*got, Names{"sub/f.edi"});
  EXPECT_EQ(*top, Names{"sub"});
}

}  // namespace
