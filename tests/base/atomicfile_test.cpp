/*
 * Checks that a file written through a temporary one appears under its final name complete or not
 * at all, and that a taken name can be left alone in favour of a numbered one. The tests work in a
 * scratch folder and count its entries, which exposes forgotten temporaries as well as wrong
 * content. An AtomicFile is opened, written and then either committed, which replaces the target,
 * or placed under a free name, which does not; dropping it instead discards the data.
 */
#include "base/atomicfile.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// The pid keeps test processes apart, but tests in one process share the folder. Each call wipes
// it, so a test must not call this twice while it still needs the files.
fs::path tempDir() {
  fs::path dir = fs::temp_directory_path() / ("atomicfile_test_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// A file that cannot be opened reads as an empty string, so comparing with non-empty text also
// proves that the file exists.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Counts hidden names and folders too, but does not descend into folders.
size_t entries(const fs::path& dir) {
  return static_cast<size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

TEST(AtomicFile, TargetKeepsOldContentUntilCommit) {
  fs::path dir = tempDir();
  fs::path target = dir / "job.json";
  // The unnamed stream is closed at the end of the statement, so the old content is on disk before
  // the test goes on.
  std::ofstream(target) << "old";

  {
    base::AtomicFile f;
    ASSERT_FALSE(f.open(target.string()));
    ASSERT_FALSE(f.write("new content"));
    EXPECT_EQ(slurp(target), "old");
    // Dropped without commit: the old file stays and no temporary remains.
  }
  EXPECT_EQ(slurp(target), "old");
  EXPECT_EQ(entries(dir), 1u);

  ASSERT_FALSE(base::writeFileAtomic(target.string(), "new content", 0666));
  EXPECT_EQ(slurp(target), "new content");
  EXPECT_EQ(entries(dir), 1u);
  fs::remove_all(dir);
}

TEST(AtomicFile, ModeFollowsUmaskLikeCreate) {
  fs::path dir = tempDir();
  fs::path target = dir / "out.txt";
  ASSERT_FALSE(base::writeFileAtomic(target.string(), "x", 0644));
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  // umask can be read only by setting it, so a value is put in for a moment and the old one is
  // restored on the next line.
  mode_t mask = ::umask(022);
  ::umask(mask);
  // With a umask of 022 the mode stays 0644; with 077 it becomes 0600.
  EXPECT_EQ(st.st_mode & 0777, 0644u & ~mask);
  fs::remove_all(dir);
}

TEST(AtomicFile, StagedTemporaryFileLiesInTheStagingFolder) {
  fs::path dir = tempDir();
  fs::path target = dir / "report.txt";
  base::AtomicFile f;
  ASSERT_FALSE(f.open(target.string(), 0644, base::AtomicFile::Place::Staged));
  ASSERT_FALSE(f.write("findings"));
  EXPECT_EQ(fs::path(f.tempPath()).parent_path(), dir / ".vemotmp");
  EXPECT_EQ(entries(dir), 1u);  // only the staging folder
  ASSERT_FALSE(f.commit());
  EXPECT_EQ(slurp(target), "findings");
  // The commit moves the file out of the staging folder, and the folder itself remains.
  EXPECT_EQ(entries(dir / ".vemotmp"), 0u);
  fs::remove_all(dir);
}

TEST(AtomicFile, MissingFolderIsAnOpenError) {
  base::Error e = base::writeFileAtomic("/nonexistent-dir-for-test/x", "data");
  ASSERT_TRUE(e);
  EXPECT_EQ(e.text(), "open /nonexistent-dir-for-test/x: No such file or directory");
}

}  // namespace

namespace {

TEST(FreeNames, NumberGoesBeforeTheExtension) {
  // Only a dot inside the last path component, and not at its start, begins an extension. So
  // .profile and a.b/notes get the number at the end, while x.tar.gz gets it before .gz.
  const std::pair<const char*, const char*> cases[] = {
      {"in/order.edi", "in/order.3.edi"}, {"order.edi", "order.3.edi"},
      {"in/notes", "in/notes.3"},         {"in/.profile", "in/.profile.3"},
      {"a.b/notes", "a.b/notes.3"},       {"in/x.tar.gz", "in/x.tar.3.gz"},
  };
  for (auto [in, want] : cases) EXPECT_EQ(base::numberedName(in, 3), want) << in;
}

TEST(FreeNames, ATakenNameIsNeverReplaced) {
  fs::path dir = tempDir();
  std::ofstream(dir / "order.edi") << "first";
  std::ofstream(dir / "order.1.edi") << "second";
  std::ofstream(dir / "incoming") << "third";

  auto placed = base::renameToFreeName((dir / "incoming").string(), (dir / "order.edi").string());
  ASSERT_TRUE(placed) << placed.error().text();
  // order.edi and order.1.edi are taken, so 2 is the first free number.
  EXPECT_EQ(*placed, (dir / "order.2.edi").string());
  EXPECT_EQ(slurp(dir / "order.edi"), "first");
  EXPECT_EQ(slurp(dir / "order.1.edi"), "second");
  EXPECT_EQ(slurp(dir / "order.2.edi"), "third");

  base::AtomicFile f;
  ASSERT_FALSE(f.open((dir / "order.edi").string()));
  ASSERT_FALSE(f.write("fourth"));
  ASSERT_FALSE(f.sync());
  // Takes the place of commit(): the wanted name is taken, and so are 1 and 2 by now, so the file
  // becomes order.3.edi.
  auto committed = f.placeUnderFreeName();
  ASSERT_TRUE(committed) << committed.error().text();
  EXPECT_EQ(*committed, (dir / "order.3.edi").string());
  EXPECT_EQ(slurp(dir / "order.3.edi"), "fourth");
  EXPECT_EQ(slurp(dir / "order.edi"), "first");
  // The four are order.edi and its numbers 1 to 3; incoming was moved, not copied.
  EXPECT_EQ(entries(dir), 4u) << "no temporary file left";

  auto missing = base::renameToFreeName((dir / "gone").string(), (dir / "x").string());
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().text().find("No such file or directory"), std::string::npos);
  fs::remove_all(dir);
}

}  // namespace
