/*
 * Checks how one split output is named, staged and published. An OutputFile is opened against a
 * batch, written, and closed into a file object that goes into a unit; the unit is submitted, and
 * only the batch's commit puts the file under its final name. Until then it lives in a staging
 * folder beside the target. The tests look at the folder after these steps, and also cover a file
 * dropped before Close and a target folder that does not exist.
 */
#include "x12split/outfile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "parser/samples.h"
#include "support/localclock.h"
#include "support/tempdir.h"
#include "x12split/outdir.h"

namespace {

using testsupport::localAt;
using testsupport::TempDir;

TEST(MangleFile, Names) {
  // The expected names use a twelve-hour clock without a morning or afternoon mark: 15:04:05
  // becomes 03-04-05, and midnight becomes 12 like noon. Only the last extension moves behind
  // "_split", so "a.b.edi" keeps "a.b" as its stem.
  auto afternoon = localAt(2024, 3, 14, 15, 4, 5);
  struct Case {
    std::string input, outDir;
    int number;
    std::chrono::system_clock::time_point at;
    std::string want;
  } cases[] = {
      {"in/orders.x12", "out", 1, afternoon, "out/1_orders2024-03-14-03-04-05_split.x12"},
      {"in/orders.x12", "", 12, afternoon, "in/12_orders2024-03-14-03-04-05_split.x12"},
      {"orders.x12", "", 2, afternoon, "2_orders2024-03-14-03-04-05_split.x12"},
      {"in/a.b.edi", "out/", 3, afternoon, "out/3_a.b2024-03-14-03-04-05_split.edi"},
      {"in/noext", "out", 4, afternoon, "out/4_noext2024-03-14-03-04-05_split"},
      {"in/x.x12", "o", 5, localAt(2024, 1, 2, 0, 0, 9), "o/5_x2024-01-02-12-00-09_split.x12"},
      {"in/x.x12", "o", 6, localAt(2024, 1, 2, 12, 30, 0), "o/6_x2024-01-02-12-30-00_split.x12"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(x12split::mangleFile(c.input, c.outDir, c.number, c.at), c.want) << c.input;
  }
}

TEST(OutputFile, AppearsOnlyWhenItsBatchCommits) {
  TempDir dir;
  std::string big(200000, 'x');  // more than the write buffer
  {
    base::OutputBatch batch;
    x12split::OutputFile out;
    ASSERT_TRUE(out.open(batch, dir / "a.x12").ok());
    ASSERT_TRUE(x12split::writeSegment(out, "ST*850*1", '~', "\r\n").ok());
    ASSERT_TRUE(out.write(big).ok());
    // Written in the staging folder, where no file walk looks.
    EXPECT_EQ(listDir(dir.str()), std::vector<std::string>{".vemotmp"});
    EXPECT_EQ(listDir(dir / ".vemotmp").size(), 1u);
    auto file = out.Close();
    ASSERT_TRUE(file) << file.error().text();
    base::OutputBatch::Unit unit;
    unit.add(std::move(*file));
    // Submitting is not enough to publish: the listing after it still shows only the staging
    // folder.
    ASSERT_FALSE(batch.submit(std::move(unit)));
    EXPECT_EQ(listDir(dir.str()), std::vector<std::string>{".vemotmp"});
    ASSERT_FALSE(batch.commit());
  }
  EXPECT_EQ(listDir(dir.str()), std::vector<std::string>{"a.x12"});
  EXPECT_EQ(testsupport::readFile(dir / "a.x12"), "ST*850*1~\r\n" + big);
  struct stat st;
  ASSERT_EQ(::stat((dir / "a.x12").c_str(), &st), 0);
  // The umask can only be read by setting it, so it is set to 0 here and put back at once.
  mode_t mask = ::umask(0);
  ::umask(mask);
  // The published file has the mode of an ordinarily created one: a umask of 022 gives 0644.
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
}

TEST(OutputFile, DroppedUnclosedLeavesNothing) {
  TempDir dir;
  base::OutputBatch batch;
  {
    // The inner scope destroys `out` while the batch is still alive, so the cleanup seen below
    // does not depend on the batch ending.
    x12split::OutputFile out;
    ASSERT_TRUE(out.open(batch, dir / "a.x12").ok());
    ASSERT_TRUE(out.write("ISA").ok());
  }
  EXPECT_TRUE(listDir(dir.str()).empty());  // the staging folder went with the file
}

TEST(OutputFile, MissingFolderFails) {
  TempDir dir;
  base::OutputBatch batch;
  x12split::OutputFile out;
  base::Error e = out.open(batch, dir / "no/such/a.x12");
  // The error names the final path the caller asked for, not a path in the staging folder.
  EXPECT_EQ(e.text(), "open " + (dir / "no/such/a.x12") + ": No such file or directory");
}

}  // namespace
