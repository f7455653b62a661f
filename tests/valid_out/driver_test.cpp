// Execute over real folders: outputs, moves, statistics, notifications and
// the driver's failures.
#include "validout/driver.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>

#include "../support/staged.h"
#include "../support/tempdir.h"
#include "fixture.h"
#include "valid/validation.h"

namespace valid {
namespace {

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;
using valid_out_test::copyFile;
using valid_out_test::fileNames;
using valid_out_test::RecordingNotifier;
using valid_out_test::samplePath;

// Validated clean, and with 3 and 2 findings (none of them on the envelope).
const char* kClean = "4010-850-bots-3.x12";
const char* kThreeFindings = "4010-850-bots-6.x12";
const char* kTwoFindings = "4010-810-stupidedi-1.x12";

class DriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* sub : {"in", "out", "ok", "bad"}) fs::create_directory(dir / sub);
    v.InputGlob = dir / "in/*.x12";
    v.OutputFile = "{input}_out";
    v.OutputDir = dir / "out";
    v.SuccessDir = dir / "ok";
    v.FailDir = dir / "bad";
    v.Limit = 50;
    v.Trace = true;
  }

  base::Error run() { return valid::Execute(v, notifier, stats); }

  TempDir dir;
  Validation v;
  RecordingNotifier notifier;
  Stats stats;
};

TEST_F(DriverTest, SortsFilesWritesEveryOutputAndCounts) {
  copyFile(samplePath(kThreeFindings), dir / "in", "a.x12");
  copyFile(samplePath(kTwoFindings), dir / "in", "b.x12");
  copyFile(samplePath(kClean), dir / "in", "c.x12");
  valid::SetOutputFormat(v, "html,csv,txt,997,ta1");
  ASSERT_FALSE(run());

  EXPECT_EQ(stats.String(), "Successful files: 1, failed files: 2, total errors: 5");
  EXPECT_EQ(notifier.done, 1);
  EXPECT_EQ(notifier.messages,
            (std::vector<std::string>{
                "Input file: \"" + (dir / "in/a.x12") + "\". Total EDI errors: 3\n",
                "Input file: \"" + (dir / "in/b.x12") + "\". Total EDI errors: 2\n",
                "Input file: \"" + (dir / "in/c.x12") + "\". Total EDI errors: 0\n",
                "Validation found 5 error(s). Failed 2 in total 3 of file(s).",
            }));
  EXPECT_EQ(fileNames(dir / "in"), std::vector<std::string>{});
  EXPECT_EQ(fileNames(dir / "bad"), (std::vector<std::string>{"a.x12", "b.x12"}));
  EXPECT_EQ(fileNames(dir / "ok"), std::vector<std::string>{"c.x12"});
  std::vector<std::string> outputs;
  for (const char* base : {"a", "b", "c"}) {
    for (const char* ext : {"997", "csv", "html", "ta1", "txt"}) {
      outputs.push_back(std::string(base) + "_out." + ext);
    }
  }
  EXPECT_EQ(fileNames(dir / "out"), outputs);
  EXPECT_NE(readFile(dir / "out/a_out.txt").find("Validation Results: 3 errors. Input: a\n"),
            std::string::npos);
  EXPECT_NE(readFile(dir / "out/c_out.html").find("<p>No errors.</p>"), std::string::npos);
  EXPECT_EQ(readFile(dir / "out/c_out.csv"), "");
  EXPECT_NE(readFile(dir / "out/a_out.997").find("~AK9*R*2*2*0~"), std::string::npos);
  // This input uses DEL between elements and NAK after segments; the acks follow it.
  EXPECT_NE(readFile(dir / "out/c_out.ta1")
                .find("\x7f"
                      "A\x7f"
                      "000\x15IEA\x7f"
                      "0\x7f"),
            std::string::npos);
  EXPECT_EQ(fs::status(dir / "out/a_out.txt").permissions() & fs::perms::owner_write,
            fs::perms::owner_write);
}

// A wrong SE01 count is an envelope error: 997 and 999 would hold nothing,
// so neither is written (never an empty file under an acknowledgment's
// name), the notifier hears why, and the TA1 and the report still come.
TEST_F(DriverTest, AcknowledgmentsWithNothingToSayAreLeftOut) {
  std::string text = readFile(samplePath(kClean));
  std::string elem(1, text[3]), term(1, text[105]);
  size_t se = text.find(term + "SE" + elem);
  ASSERT_NE(se, std::string::npos);
  text.insert(se + 4, "9");  // SE01 gains a digit
  writeFile(dir / "in/a.x12", text);
  valid::SetOutputFormat(v, "txt,997,999,ta1");
  ASSERT_FALSE(run());
  EXPECT_EQ(fileNames(dir / "out"), (std::vector<std::string>{"a_out.ta1", "a_out.txt"}));
  EXPECT_NE(readFile(dir / "out/a_out.ta1").find(term + "TA1" + elem), std::string::npos);
  using Note = std::pair<std::string, std::string>;
  EXPECT_EQ(notifier.leftOutFiles,
            (std::vector<Note>{
                {dir / "in/a.x12", "no 997 acknowledgment: the interchange envelope has errors"},
                {dir / "in/a.x12", "no 999 acknowledgment: the interchange envelope has errors"}}));
  EXPECT_EQ(fileNames(dir / "bad"), std::vector<std::string>{"a.x12"});
}

TEST_F(DriverTest, OutputsBesideTheInputWhenNoFolderAndFilesStayWithoutMoveFolders) {
  copyFile(samplePath(kClean), dir / "in", "orders.x12");
  v.OutputDir.clear();
  v.SuccessDir.clear();
  v.FailDir.clear();
  valid::SetOutputFormat(v, "txt");
  ASSERT_FALSE(run());
  EXPECT_EQ(fileNames(dir / "in"), (std::vector<std::string>{"orders.x12", "orders_out.txt"}));
  EXPECT_EQ(v.InputFileBase, "orders");
  EXPECT_EQ(v.InputDir, dir / "in");
}

TEST_F(DriverTest, NoMatchingFile) {
  valid::SetOutputFormat(v, "txt");
  ASSERT_FALSE(run());
  EXPECT_TRUE(stats.NoFiles());
  EXPECT_EQ(stats.errCount, 0);
  EXPECT_EQ(notifier.messages,
            std::vector<std::string>{"Validation found no errors. Total 0 of files."});
  EXPECT_EQ(fileNames(dir / "out"), std::vector<std::string>{});
}

TEST_F(DriverTest, PatternErrors) {
  v.InputGlob.clear();
  EXPECT_EQ(run().text(), "Missing input \"\"");
  EXPECT_EQ(notifier.done, 1);
  v.InputGlob = dir / "in/[a-";
  EXPECT_TRUE(run());
  EXPECT_EQ(notifier.done, 2);
}

// A critical error moves the file to the fail folder and writes no output
// for it; the run goes on with the later files and ends with that error.
TEST_F(DriverTest, CriticalErrorFailsTheFileAndTheRunGoesOn) {
  writeFile(dir / "in/a.x12", "ISA*00*short");
  copyFile(samplePath(kClean), dir / "in", "b.x12");
  valid::SetOutputFormat(v, "txt,997");
  base::Error err = run();
  EXPECT_EQ(err.text(), "a.x12: Failed detect EDI separators. File is too short.");
  EXPECT_EQ(fileNames(dir / "bad"), std::vector<std::string>{"a.x12"});
  EXPECT_EQ(fileNames(dir / "ok"), std::vector<std::string>{"b.x12"});
  EXPECT_EQ(fileNames(dir / "out"), (std::vector<std::string>{"b_out.997", "b_out.txt"}));
  EXPECT_EQ(notifier.messages,
            (std::vector<std::string>{
                "Input file: \"" + (dir / "in/a.x12") +
                    "\". Critical error: Failed detect EDI separators. File is too short.\n",
                "Input file: \"" + (dir / "in/b.x12") + "\". Total EDI errors: 0\n",
                "Validation found 0 error(s). Failed 1 in total 2 of file(s)."}));
}

// A stopped run leaves the file where it was: it was not judged.
TEST_F(DriverTest, InterruptedFileStaysInPlace) {
  copyFile(samplePath(kClean), dir / "in", "a.x12");
  base::CancelSource stop;
  stop.cancel();
  v.Ctx = stop.context();
  valid::SetOutputFormat(v, "txt");
  EXPECT_EQ(run().text(), "processing interrupted");
  EXPECT_EQ(fileNames(dir / "in"), std::vector<std::string>{"a.x12"});
  EXPECT_EQ(fileNames(dir / "bad"), std::vector<std::string>{});
  EXPECT_EQ(fileNames(dir / "out"), std::vector<std::string>{});
}

TEST_F(DriverTest, OutputThatCannotBeCreatedKeepsTheInput) {
  copyFile(samplePath(kClean), dir / "in", "a.x12");
  v.OutputDir = dir / "missing";
  valid::SetOutputFormat(v, "txt");
  EXPECT_EQ(run().text(),
            "a.x12: Unable to create output file. Check if path is valid and write enabled for\n" +
                (dir / "missing/a_out.txt"));
  EXPECT_EQ(fileNames(dir / "in"), std::vector<std::string>{"a.x12"});
}

TEST_F(DriverTest, MoveFailures) {
  copyFile(samplePath(kClean), dir / "in", "a.x12");
  v.SuccessDir = dir / "nowhere";
  EXPECT_EQ(run().text(),
            "a.x12: Unable to move input file to success folder\n" + (dir / "nowhere"));

  copyFile(samplePath(kTwoFindings), dir / "in", "a.x12");
  v.FailDir = dir / "nowhere";
  EXPECT_EQ(run().text(),
            "a.x12: Unable to move input file to failed folder\n" + (dir / "nowhere"));
  EXPECT_EQ(fileNames(dir / "in"), std::vector<std::string>{"a.x12"});
}

// A folder that matches the pattern is neither validated nor moved.
TEST_F(DriverTest, FoldersMatchingThePatternAreSkipped) {
  v.InputGlob = dir / "*";
  valid::SetOutputFormat(v, "txt");
  ASSERT_FALSE(run());
  EXPECT_TRUE(stats.NoFiles());
  EXPECT_TRUE(fs::is_directory(dir / "in"));
}

TEST_F(DriverTest, ExcludedSegmentsAreNotRecorded) {
  copyFile(samplePath(kTwoFindings), dir / "in", "a.x12");
  valid::SetOutputFormat(v, "txt");
  ASSERT_FALSE(run());
  ASSERT_EQ(v.ItemsCount(), 2);
  std::string excluded;
  for (const ReportItem& item : v.Items()) excluded += item.SegmId + ",";
  excluded += "ZZZ";

  fs::rename(dir / "bad/a.x12", dir / "in/a.x12");
  v.Exclude = excluded;
  ASSERT_FALSE(run());
  EXPECT_EQ(v.ItemsCount(), 0);
  EXPECT_EQ(fileNames(dir / "ok"), std::vector<std::string>{"a.x12"});
}

// One input that cannot be read does not hold up the files after it; the
// run ends with its error, led by the file's name.
TEST_F(DriverTest, AFailedFileDoesNotHoldUpTheRest) {
  writeFile(dir / "in/a.x12", std::string(200, 'x'));
  copyFile(samplePath(kClean), dir / "in", "b.x12");
  copyFile(samplePath(kTwoFindings), dir / "in", "c.x12");
  valid::SetOutputFormat(v, "txt");
  base::Error err = run();
  EXPECT_EQ(err.text(), "a.x12: File does not start with ISA.");
  ASSERT_EQ(notifier.failed.size(), 1u);
  EXPECT_EQ(notifier.failed[0].first, dir / "in/a.x12");
  EXPECT_EQ(notifier.failed[0].second, err.text());
  EXPECT_EQ(fileNames(dir / "ok"), std::vector<std::string>{"b.x12"});
  EXPECT_EQ(fileNames(dir / "bad"), (std::vector<std::string>{"a.x12", "c.x12"}));
  EXPECT_EQ(stats.String(), "Successful files: 1, failed files: 2, total errors: 2");
}

// An input whose name is taken in its sorting folder gets a free name
// there: the earlier file stays, and the notifier hears of the new name.
TEST_F(DriverTest, SortingNeverReplacesAnEarlierFile) {
  writeFile(dir / "ok/a.x12", "earlier");
  copyFile(samplePath(kClean), dir / "in", "a.x12");
  valid::SetOutputFormat(v, "txt");
  ASSERT_FALSE(run());
  EXPECT_EQ(readFile(dir / "ok/a.x12"), "earlier");
  EXPECT_EQ(fileNames(dir / "ok"), (std::vector<std::string>{"a.1.x12", "a.x12"}));
  ASSERT_EQ(notifier.moved.size(), 1u);
  EXPECT_EQ(notifier.moved[0], std::make_pair(dir / "in/a.x12", dir / "ok/a.1.x12"));
}

// Inputs of one name but another extension, or validated twelve hours
// apart, would get the same report names: the later outputs get numbers.
TEST_F(DriverTest, ReportNamesNeverCollide) {
  copyFile(samplePath(kClean), dir / "in", "order.edi");
  copyFile(samplePath(kTwoFindings), dir / "in", "order.x12");
  v.InputGlob = dir / "in/order.*";
  valid::SetOutputFormat(v, "txt,997");
  ASSERT_FALSE(run());
  EXPECT_EQ(fileNames(dir / "out"), (std::vector<std::string>{"order_out.1.997", "order_out.1.txt",
                                                              "order_out.997", "order_out.txt"}));
  EXPECT_NE(readFile(dir / "out/order_out.1.txt").find("Validation Results: 2 errors."),
            std::string::npos);
  EXPECT_EQ(notifier.renamed, (std::vector<std::pair<std::string, std::string>>{
                                  {dir / "out/order_out.txt", dir / "out/order_out.1.txt"},
                                  {dir / "out/order_out.997", dir / "out/order_out.1.997"}}));
}

// Links and special files are passed over with a warning: a FIFO would
// block the read and a link could carry a file from elsewhere out.
TEST_F(DriverTest, LinksAndSpecialFilesArePassedOver) {
  writeFile(dir / "secret.x12", readFile(samplePath(kClean)));
  fs::create_symlink(dir / "secret.x12", dir / "in/link.x12");
  ASSERT_EQ(::mkfifo((dir / "in/pipe.x12").c_str(), 0600), 0);
  valid::SetOutputFormat(v, "txt");
  ASSERT_FALSE(run());
  EXPECT_TRUE(stats.NoFiles());
  EXPECT_EQ(notifier.passedOverFiles, (std::vector<std::pair<std::string, std::string>>{
                                          {dir / "in/link.x12", "not a regular file"},
                                          {dir / "in/pipe.x12", "not a regular file"}}));
  EXPECT_TRUE(fileNames(dir / "out").empty());
  EXPECT_TRUE(fs::exists(dir / "secret.x12"));
}

// A disk that fills up while a report is written fails that file with an
// error and leaves neither a cut report nor a temporary file.
TEST_F(DriverTest, AFullDiskFailsTheFileWithoutACutReport) {
  copyFile(samplePath(kThreeFindings), dir / "in", "a.x12");
  valid::SetOutputFormat(v, "html");
  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = 1000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  base::Error err = run();
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &old), 0);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(err.text(),
            "a.x12: Unable to write output file " + (dir / "out/a_out.html") + ": File too large");
  EXPECT_TRUE(fs::is_empty(dir / "out"));
  EXPECT_EQ(stats.fail, 1);
}

// Reports are staged, so a kill never leaves a cut one where a later task
// would take it; what a killed run left goes with the next one.
TEST_F(DriverTest, OutputsAreStagedAndWhatAKilledRunLeftGoes) {
  std::string stale = testsupport::stagedByEndedProcess(dir / "out/a_out.997");
  ASSERT_FALSE(stale.empty());
  copyFile(samplePath(kClean), dir / "in", "a.x12");
  valid::SetOutputFormat(v, "txt,997");
  ASSERT_FALSE(run());
  EXPECT_EQ(fileNames(dir / "out"), (std::vector<std::string>{"a_out.997", "a_out.txt"}));
  EXPECT_FALSE(fs::exists(dir / "out/.vemotmp"));
}

// One file named by its path, glob characters and all, validates alone: a
// neighbour that the name would match as a pattern stays untouched.
TEST_F(DriverTest, ValidateFileTakesThePathLiterally) {
  copyFile(samplePath(kThreeFindings), dir / "in", "a[1].x12");
  copyFile(samplePath(kClean), dir / "in", "a1.x12");
  valid::SetOutputFormat(v, "txt");
  auto count = valid::validateFile(v, dir / "in/a[1].x12", notifier);
  ASSERT_TRUE(count) << count.error().text();
  EXPECT_EQ(*count, 3);
  EXPECT_EQ(v.InputFileBase, "a[1]");
  EXPECT_EQ(fileNames(dir / "out"), std::vector<std::string>{"a[1]_out.txt"});
  EXPECT_EQ(fileNames(dir / "bad"), std::vector<std::string>{"a[1].x12"});
  EXPECT_EQ(fileNames(dir / "in"), std::vector<std::string>{"a1.x12"});

  // The next file starts from a fresh record; Exclude applies without Execute.
  v.Exclude = "ZZZ";
  count = valid::validateFile(v, dir / "in/a1.x12", notifier);
  ASSERT_TRUE(count) << count.error().text();
  EXPECT_EQ(*count, 0);
  EXPECT_EQ(v.ItemsCount(), 0);
  EXPECT_EQ(v.excl, (std::unordered_set<std::string>{"ZZZ"}));

  writeFile(dir / "in/c.x12", "ISA*00*short");
  EXPECT_EQ(valid::validateFile(v, dir / "in/c.x12", notifier).error().text(),
            "Failed detect EDI separators. File is too short.");
  // Execute's own messages and Done are not validateFile's.
  EXPECT_TRUE(notifier.messages.empty());
  EXPECT_EQ(notifier.done, 0);
}

TEST(SetOutputFormat, ExactPiecesOnly) {
  struct Case {
    const char* format;
    std::vector<bool> want;  // html, txt, csv, 997, 999, ta1, cli
  } cases[] = {
      {"txt,html", {true, true, false, false, false, false, false}},
      {"txt, html", {false, true, false, false, false, false, false}},
      {"997,999,ta1,cli,csv", {false, false, true, true, true, true, true}},
      {"HTML,xml,,", {false, false, false, false, false, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    Validation v;
    valid::SetOutputFormat(v, c.format);
    EXPECT_EQ(
        (std::vector<bool>{v.OutHTML, v.OutTxt, v.OutCSV, v.Out997, v.Out999, v.OutTA1, v.OutCLI}),
        c.want);
  }
}

// A file of the same name in the target folder is never replaced, and a
// backslash is an ordinary character of a file name.
TEST(MoveFile, NeverReplacesAndKeepsBackslashes) {
  TempDir dir;
  fs::create_directory(dir / "to");
  writeFile(dir / "a.edi", "new");
  writeFile(dir / "to/a.edi", "old");
  auto moved = MoveFile(dir / "a.edi", dir / "to");
  ASSERT_TRUE(moved);
  EXPECT_EQ(*moved, dir / "to/a.1.edi");
  EXPECT_EQ(readFile(dir / "to/a.edi"), "old");
  EXPECT_EQ(readFile(dir / "to/a.1.edi"), "new");
  EXPECT_FALSE(fs::exists(dir / "a.edi"));

  writeFile(dir / "x\\a.edi", "backslash");
  auto kept = MoveFile(dir / "x\\a.edi", dir / "to");
  ASSERT_TRUE(kept);
  EXPECT_EQ(*kept, dir / "to/x\\a.edi");
  EXPECT_EQ(readFile(dir / "to/a.edi"), "old");

  EXPECT_EQ(MoveFile(dir / "a.edi", dir / "to").error().text(),
            "Failed to move file " + (dir / "to/a.edi") + "\n");
}

TEST(Stats, TextAndCounts) {
  Stats s;
  EXPECT_TRUE(s.NoFiles());
  s.Fail();
  s.Add(3);
  s.Fail();
  s.Add(2);
  EXPECT_EQ(s.String(), "Successful files: 0, failed files: 2, total errors: 5");
  EXPECT_EQ(s.FileCounts(), std::make_pair(0, 2));
}

}  // namespace
}  // namespace valid
