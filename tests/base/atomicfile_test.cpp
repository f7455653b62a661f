#include "base/atomicfile.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

fs::path tempDir() {
  fs::path dir = fs::temp_directory_path() / ("atomicfile_test_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

size_t entries(const fs::path& dir) {
  return static_cast<size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

TEST(AtomicFile, TargetKeepsOldContentUntilCommit) {
  fs::path dir = tempDir();
  fs::path target = dir / "job.json";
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
  mode_t mask = ::umask(022);
  ::umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0644u & ~mask);
  fs::remove_all(dir);
}

TEST(AtomicFile, MissingFolderIsAnOpenError) {
  base::Error e = base::writeFileAtomic("/nonexistent-dir-for-test/x", "data");
  ASSERT_TRUE(e);
  EXPECT_EQ(e.text(), "open /nonexistent-dir-for-test/x: No such file or directory");
}

}  // namespace
