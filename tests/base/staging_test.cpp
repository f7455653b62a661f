/*
 * Tests the life of staged files: made for a target, told apart from other paths and cleaned up
 * later. createStaged picks a name in the staging folder and hands it to a callback that creates
 * the file and returns an errno value. tidyStaging then goes by the pid, boot and host in such
 * names to decide what is removed.
 */
#include "base/staging.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "support/staged.h"
#include "support/tempdir.h"

namespace {

using testsupport::createEmpty;
using testsupport::TempDir;
namespace fs = std::filesystem;

// Sorted, because a directory is listed in no fixed order. With ec given, a missing folder yields
// an empty list instead of an exception.
std::vector<std::string> staged(const TempDir& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(base::stagingFolder(dir.str()), ec)) {
    names.push_back(e.path().filename());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(Staging, FilesGoIntoTheStagingFolderWhichIsMadeWhenMissing) {
  TempDir dir;
  auto first = base::createStaged(dir / "a.x12", createEmpty);
  ASSERT_TRUE(first) << first.error().text();
  auto second = base::createStaged(dir / "a.x12", createEmpty);
  ASSERT_TRUE(second);
  EXPECT_NE(*first, *second);
  EXPECT_EQ(fs::path(*first).parent_path(), dir / ".vemotmp");
  EXPECT_EQ(fs::path(*first).filename().string().rfind(std::to_string(::getpid()) + ".", 0), 0u);
  EXPECT_TRUE(base::isStaged(*first));
  EXPECT_FALSE(base::isStaged(dir / "a.x12"));
  EXPECT_FALSE(base::isStaged(dir / ".vemotmp.x12"));
  EXPECT_TRUE(base::isStaged(".vemotmp/x"));

  // A name that is taken is passed over.
  std::string taken;
  auto third = base::createStaged(dir / "a.x12", [&](const std::string& path) {
    if (taken.empty()) {
      taken = path;
      return EEXIST;
    }
    return createEmpty(path);
  });
  ASSERT_TRUE(third);
  EXPECT_NE(*third, taken);

  // The staging folder is made when missing, its parent is not, and the error names the target
  // rather than the staged path.
  EXPECT_EQ(base::createStaged(dir / "missing/a.x12", createEmpty).error().text(),
            "open " + (dir / "missing/a.x12") + ": No such file or directory");
  EXPECT_EQ(
      base::createStaged(dir / "a.x12", [](const std::string&) { return EACCES; }).error().text(),
      "open " + (dir / "a.x12") + ": Permission denied");
}

TEST(Staging, TidyRemovesWhatEndedProcessesOfThisHostLeft) {
  TempDir dir;
  ASSERT_FALSE(testsupport::stagedByEndedProcess(dir / "a.x12").empty());
  auto mine = base::createStaged(dir / "b.x12", createEmpty);
  ASSERT_TRUE(mine);
  std::string own = fs::path(*mine).filename();

  // Names of the same shape from another host and from an earlier boot.
  auto parts = [&] {
    std::vector<std::string> p;
    std::stringstream ss(own);
    for (std::string part; std::getline(ss, part, '.');) p.push_back(part);
    return p;
  }();
  ASSERT_GE(parts.size(), 5u);  // pid, counter, boot, host..., tmp
  // Skips pid, counter, boot and their three dots: for "12.0.abc.box.tmp" that is 2+1+3+3 = 9,
  // which leaves "box.tmp". The host may hold dots itself, so it is not rebuilt from parts.
  std::string host = own.substr(parts[0].size() + parts[1].size() + parts[2].size() + 3);
  std::string otherHost = parts[0] + ".0." + parts[2] + ".elsewhere.tmp";
  // This pid is alive, yet the file must go: a pid from another boot says nothing about today's
  // processes.
  std::string earlierBoot = parts[0] + ".0.zzzzzzzz." + host;
  std::string notOurs = "notes.txt";
  for (const auto& name : {otherHost, earlierBoot, notOurs}) {
    testsupport::writeFile(base::stagingFolder(dir.str()) + "/" + name, "x");
  }

  base::tidyStaging(dir.str());
  auto left = staged(dir);
  // The files of the ended process and of the earlier boot are gone; another host's file stays, as
  // its pid cannot be checked here.
  std::vector<std::string> want = {notOurs, own, otherHost};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(left, want);

  // Emptied, the staging folder goes too.
  for (const auto& name : want) fs::remove(base::stagingFolder(dir.str()) + "/" + name);
  base::tidyStaging(dir.str());
  EXPECT_FALSE(fs::exists(base::stagingFolder(dir.str())));
  base::tidyStaging(dir / "missing");  // nothing to do
}

}  // namespace
