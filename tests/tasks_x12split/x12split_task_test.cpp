/*
 * Runs the split task over a folder of X12 interchanges and checks that each transaction set of a
 * good input becomes one output file. Tests write inputs, call Run, then compare the number of
 * outputs, the returned error and the job log. The log is read raw where the exact layout matters
 * and as parsed rows elsewhere. Repeated runs on one fixture show how a failed input is treated in
 * later passes.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "parser/x12util.h"
#include "serv/job.h"
#include "support/joblogrows.h"
#include "support/tempdir.h"
#include "tasks/x12split.h"
#include "x12split/outdir.h"
#include "x12split/splitter.h"

namespace {

using testsupport::Row;
using testsupport::TempDir;

// interchange(2) holds sets 0001 and 0002 and ends with GE*2*1. SE01 is 3 for ST, BEG and SE. The
// "000" prefix gives four-digit set numbers only up to nine sets.
std::string interchange(int sets) {
  std::string text = testdata::isa() + "\n" + testdata::gs() + "~\n";
  for (int i = 1; i <= sets; ++i)
    text += "ST*850*000" + std::to_string(i) + "~\nBEG*00~\nSE*3*000" + std::to_string(i) + "~\n";
  return text + "GE*" + std::to_string(sets) + "*1~\nIEA*1*000000001~\n";
}

class X12SplitTask : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(dir / "in");
    std::filesystem::create_directory(dir / "out");
    job.prefix = dir / "job";
    task.Name = "x12split";
    task.InputDir = dir / "in";
    task.FilePattern = "*.x12";
    task.OutputDir = dir / "out";
  }
  std::string log() const { return testsupport::readFile(job.prefix + ".csv"); }

  TempDir dir;
  serv::Job job;
  tasks::X12Split task;
};

TEST_F(X12SplitTask, LogsTheNumberOfOutputFiles) {
  testsupport::writeFile(dir / "in/a.x12", interchange(3));
  testsupport::writeFile(dir / "in/b.x12", interchange(2));
  ASSERT_TRUE(task.Run(base::Context::background(), job).ok());
  EXPECT_EQ(listDir(dir / "out").size(), 5u);
  // The quoted name is padded to 32 characters: 10 for " x12 split", 21 spaces and one more. The
  // comparison skips the first 19 characters of the log.
  std::string row = "\" x12 split" + std::string(21, ' ') + " \",total files split 5,\r\n";
  EXPECT_EQ(log().substr(19), "," + row) << log();
  EXPECT_EQ(task.String(), task.InputDir + " [*.x12]");
}

TEST_F(X12SplitTask, FailedInputsGetARowAndTheFirstFailureEndsTheTaskAfterTheLast) {
  const std::string early = testdata::isa() + "\n" + testdata::gs() + "~\nN1*ST~\n";
  testsupport::writeFile(dir / "in/a.x12", early);
  testsupport::writeFile(dir / "in/b.x12", interchange(2));
  testsupport::writeFile(dir / "in/c.x12", "not an interchange");
  ASSERT_EQ(::mkfifo((dir / "in/d.x12").c_str(), 0600), 0);
  base::Error e = task.Run(base::Context::background(), job);
  EXPECT_EQ(e.text(), "a.x12: x12split: \"N1\" segment before expected ST");
  // Both outputs come from b.x12, which is split although a.x12 failed before it.
  EXPECT_EQ(listDir(dir / "out").size(), 2u);
  EXPECT_EQ(
      testsupport::logRows(job),
      (std::vector<Row>{{"x12 split failed", dir / "in/a.x12",
                         "a.x12: x12split: \"N1\" segment before expected ST"},
                        {"x12 split failed", dir / "in/c.x12",
                         "c.x12: parser: failed detect EDI X12 separators, file is too short"},
                        {"WARNING", dir / "in/d.x12", "not a regular file: named pipe"},
                        {"x12 split", "total files split 2", ""}}));
}

// A bad input stays in the folder: it fails one pass, and the passes after
// it neither fail nor write its complete sets again, until it changes. A
// job's later tasks run again from the second pass on.
TEST_F(X12SplitTask, ABadInputFailsOnePassOnlyUntilItChanges) {
  // Three good sets, then junk: the sets are written before the junk fails it.
  testsupport::writeFile(dir / "in/a.x12", interchange(3) + "XX*junk~\n");
  testsupport::writeFile(dir / "in/b.x12", interchange(1));
  // Outputs of a and of b, by their names; the folder is emptied for the next pass.
  auto takeOutputs = [&] {
    // A default-constructed pair starts at 0, 0.
    std::pair<int, int> counts;
    for (const std::string& name : listDir(dir / "out")) {
      // Names containing "_a2" count for a.x12, all others for b.x12.
      ++(name.find("_a2") != std::string::npos ? counts.first : counts.second);
      std::filesystem::remove(dir / ("out/" + name));
    }
    return counts;
  };
  const std::string failure = "a.x12: x12split: \"XX\" segment before expected ST";
  EXPECT_EQ(task.Run(base::Context::background(), job).text(), failure);
  EXPECT_EQ(takeOutputs(), std::make_pair(3, 1));
  // b.x12 stays in the folder and is split again in each pass, while the unchanged a.x12 yields
  // nothing.
  for (int pass = 0; pass < 3; ++pass) {
    EXPECT_FALSE(task.Run(base::Context::background(), job)) << pass;
    EXPECT_EQ(takeOutputs(), std::make_pair(0, 1)) << pass;
  }
  // The log spans all four passes so far, so a count of 1 means that only the first one logged the
  // failure.
  auto rows = testsupport::logRows(job);
  EXPECT_EQ(
      std::count(rows.begin(), rows.end(), Row{"x12 split failed", dir / "in/a.x12", failure}), 1);
  // The same three sets without the junk: the changed content is what gets the input taken up
  // again.
  testsupport::writeFile(dir / "in/a.x12", interchange(3));
  EXPECT_FALSE(task.Run(base::Context::background(), job));
  EXPECT_EQ(takeOutputs(), std::make_pair(3, 1));
}

TEST_F(X12SplitTask, StoppedJobEndsTheSplitWithoutACountRow) {
  base::CancelSource stop;
  // Cancelled before Run starts, so neither input is split.
  stop.cancel();
  testsupport::writeFile(dir / "in/a.x12", interchange(1));
  testsupport::writeFile(dir / "in/b.x12", interchange(1));
  EXPECT_TRUE(task.Run(stop.context(), job).is(x12split::ErrCancel));
  EXPECT_TRUE(listDir(dir / "out").empty());
  // No log file at all means that no row of any kind was written.
  EXPECT_FALSE(std::filesystem::exists(job.prefix + ".csv"));
}

}  // namespace
