// The validator task over real folders: outputs, moves, its job-log row and
// its failures; and the demo job that validates an inbox.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "serv/job.h"
#include "support/joblogrows.h"
#include "support/tempdir.h"
#include "tasks/validator.h"
#include "valid/metacache.h"

namespace {

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::TempDir;

// Leaves out names that start with a dot and sorts the rest, because a directory iterator promises
// no order and the tests compare whole lists.
std::vector<std::string> names(const std::string& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) {
    if (e.path().filename().string()[0] != '.') out.push_back(e.path().filename().string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The tests only read and copy from this folder; the task moves its inputs, so it must always work
// on copies.
const std::string kDemo = std::string(VEMO_SOURCE_DIR) + "/examples/vemoserver";

class ValidatorTask : public ::testing::Test {
 protected:
  void SetUp() override {
    // The acknowledgments' control-number folder is looked up once per
    // process, so one application-data folder serves every test.
    static const TempDir appdata;
    ::setenv("APPDATA", appdata.str().c_str(), 1);
    valid::setStdDir(VEMO_STANDARDS_DIR);
    for (const char* sub : {"in", "out", "ok", "bad"}) fs::create_directory(dir / sub);
    job.prefix = dir / "job";
    task.Name = "validator";
    task.InputDir = dir / "in";
    task.FilePattern = "*.edi";
    task.OutputDir = dir / "out";
    task.SuccessDir = dir / "ok";
    task.FailDir = dir / "bad";
  }
  std::string log() const { return readFile(job.prefix + ".csv"); }

  TempDir dir;
  serv::Job job;
  tasks::Validator task;
};

TEST_F(ValidatorTask, ThreeGoodFilesAreReportedAndMoved) {
  for (const char* name : {"a.edi", "b.edi", "c.edi"}) {
    fs::copy_file(kDemo + "/inbox/order-ok.edi", dir / ("in/" + std::string(name)));
  }
  // Two formats for three inputs make the six outputs expected below.
  task.Format = "html,997";
  ASSERT_FALSE(task.Run(base::Context::background(), job));
  EXPECT_EQ(names(dir / "ok"), (std::vector<std::string>{"a.edi", "b.edi", "c.edi"}));
  std::vector<std::string> outputs = names(dir / "out");
  ASSERT_EQ(outputs.size(), 6u);
  // With .html a name has 25 characters: 2 for "a_", 14 digits, 4 for "_out" and 5 for the
  // extension. The .997 extension is one shorter, and its final 7 is what tells the two apart.
  for (const std::string& name : outputs) {
    // {input}_{date}{time}_out: 8 date digits and 6 time digits.
    EXPECT_EQ(name.size(), std::string("a_20260101120000_out.html").size() - (name.back() == '7'))
        << name;
  }
  // The first 19 characters of the row are left out and the rest must match to the byte. The name
  // is padded with blanks to 32 characters: 10 for " validator" with its leading blank, and 22
  // more.
  EXPECT_EQ(log().substr(19),
            ",\" validator" + std::string(22, ' ') +
                "\",\"Successful files: 3, failed files: 0, total errors: 0\",\r\n")
      << log();
}

TEST_F(ValidatorTask, EmptyFormatWritesTheTextReportToTheStandardOutput) {
  fs::copy_file(kDemo + "/inbox/order-ok.edi", dir / "in/a.edi");
  // The fixture leaves Format empty. The captured text is fetched before the first assertion,
  // since an ASSERT that fails returns at once and would leave the capture running.
  testing::internal::CaptureStdout();
  base::Error err = task.Run(base::Context::background(), job);
  std::string out = testing::internal::GetCapturedStdout();
  ASSERT_FALSE(err) << err.text();
  EXPECT_EQ(out, "---->\nValidation Results: 0 errors. Input: a\n\nNo errors.\n<----\n");
  // The report goes to the standard output instead of a file, so the output folder stays empty.
  EXPECT_TRUE(names(dir / "out").empty());
}

TEST_F(ValidatorTask, FailuresAreReturnedAndNotLogged) {
  fs::copy_file(kDemo + "/inbox/order-ok.edi", dir / "in/a.edi");
  // The second expression has no equals sign; the index in the message counts from 1.
  task.Sub997 = "GS01=FA,ISA06";
  EXPECT_EQ(task.Run(base::Context::background(), job).text(), "wrong expression at index 2");
  // Each faulty setting is cleared before the next is tried, so that every error text belongs to
  // one cause.
  task.Sub997.clear();
  task.Sub999 = "XX01=A";
  EXPECT_EQ(task.Run(base::Context::background(), job).text(), "wrong segment \"XX01\"");
  // Both faults stop the task before it moves anything, so the input is still in its folder.
  EXPECT_EQ(names(dir / "in"), std::vector<std::string>{"a.edi"});

  task.Sub999.clear();
  task.InputDir.clear();
  task.FilePattern.clear();
  EXPECT_EQ(task.Run(base::Context::background(), job).text(), "Missing input \"\"");

  EXPECT_FALSE(fs::exists(job.prefix + ".csv"));
}

// A file that fails gets a row that names it; the files after it are done
// and counted, and the task ends with the first failure.
TEST_F(ValidatorTask, AFailedFileIsLoggedAndTheOthersAreDone) {
  // At 200 characters the text is longer than an ISA segment, so the complaint is about its start
  // and not its length.
  testsupport::writeFile(dir / "in/a.edi", std::string(200, 'x'));
  fs::copy_file(kDemo + "/inbox/order-ok.edi", dir / "in/b.edi");
  task.Format = "txt";
  EXPECT_EQ(task.Run(base::Context::background(), job).text(),
            "a.edi: File does not start with ISA.");
  // The failure row carries the full path while the error text has the bare file name. A file that
  // cannot be read as an interchange counts as failed but adds nothing to the total of validation
  // errors.
  EXPECT_EQ(testsupport::logRows(job),
            (std::vector<testsupport::Row>{
                {"validator failed", dir / "in/a.edi", "a.edi: File does not start with ISA."},
                {"validator", "Successful files: 1, failed files: 1, total errors: 0", ""}}));
  EXPECT_EQ(names(dir / "ok"), std::vector<std::string>{"b.edi"});
  EXPECT_EQ(names(dir / "bad"), std::vector<std::string>{"a.edi"});
}

// The name of a report of `base` written `ahead` seconds from now:
// {input}_{date}{time}_out.txt, the time on the 12-hour clock.
std::string reportName(const std::string& base, int ahead) {
  std::time_t t = std::time(nullptr) + ahead;
  std::tm local{};
  ::localtime_r(&t, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d%I%M%S", &local);
  return base + "_" + stamp + "_out.txt";
}

// A report whose name is taken (an earlier run of the same second, or of
// twelve hours earlier) gets a number and a row; the earlier one stays.
TEST_F(ValidatorTask, AReportNameThatIsTakenGetsANumberAndARow) {
  fs::copy_file(kDemo + "/inbox/order-ok.edi", dir / "in/a.edi");
  std::vector<std::string> taken;
  for (int ahead = 0; ahead < 3; ++ahead) {
    taken.push_back(dir / ("out/" + reportName("a", ahead)));
    testsupport::writeFile(taken.back(), "earlier report");
  }
  task.Format = "txt";
  ASSERT_FALSE(task.Run(base::Context::background(), job));
  for (const std::string& path : taken) EXPECT_EQ(readFile(path), "earlier report");
  auto rows = testsupport::logRows(job);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].message, "name taken");
  EXPECT_NE(std::find(taken.begin(), taken.end(), rows[0].file), taken.end()) << rows[0].file;
  EXPECT_EQ(rows[0].newFile, rows[0].file.substr(0, rows[0].file.size() - 4) + ".1.txt");
  EXPECT_NE(readFile(rows[0].newFile).find("Validation Results: 0 errors. Input: a"),
            std::string::npos);
  EXPECT_EQ(rows[1].message, "validator");
}

// A 997 that would be empty (a wrong SE01 count is an envelope error) is not
// written; the job log says so, and the TA1 and the report still come.
TEST_F(ValidatorTask, AnEmptyAcknowledgmentIsLeftOutWithARow) {
  std::string text = readFile(kDemo + "/inbox/order-ok.edi");
  size_t se = text.find("\nSE*");
  ASSERT_NE(se, std::string::npos);
  text.insert(se + 4, "9");  // SE01 gains a digit
  testsupport::writeFile(dir / "in/a.edi", text);
  task.Format = "txt,997,ta1";
  ASSERT_FALSE(task.Run(base::Context::background(), job));
  std::vector<std::string> outputs = names(dir / "out");
  ASSERT_EQ(outputs.size(), 2u);
  EXPECT_TRUE(outputs[0].ends_with(".ta1") && outputs[1].ends_with(".txt")) << outputs[0];
  auto rows = testsupport::logRows(job);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0],
            (testsupport::Row{"WARNING", dir / "in/a.edi",
                              "no 997 acknowledgment: the interchange envelope has errors"}));
}

// The demo job runs with its job folder as the working folder.
TEST_F(ValidatorTask, DemoJobSortsTheInbox) {
  auto loaded = serv::LoadFile(kDemo + "/validate.json");
  ASSERT_TRUE(loaded) << loaded.error().text();
  std::string saved;
  // Loading and saving must give the job file back byte for byte, so a change in how jobs are
  // written shows up here.
  ASSERT_TRUE((*loaded)->Save(saved).ok());
  EXPECT_EQ(saved, readFile(kDemo + "/validate.json"));

  // The run moves files out of the inbox, so it works on a copy of the demo folder.
  fs::copy(kDemo, dir / "demo", fs::copy_options::recursive);
  std::string before = fs::current_path().string();
  // The working folder belongs to the whole process. It is put back right after the run and before
  // the result is asserted, so a failure here cannot upset later tests.
  fs::current_path(dir / "demo");
  (*loaded)->prefix = dir / "demo/validate";
  base::Error err = (*loaded)->tasks[0]->Run(base::Context::background(), **loaded);
  fs::current_path(before);
  ASSERT_FALSE(err) << err.text();

  EXPECT_EQ(names(dir / "demo/success"), std::vector<std::string>{"order-ok.edi"});
  EXPECT_EQ(names(dir / "demo/fail"), std::vector<std::string>{"order-bad.edi"});
  std::vector<std::string> reports = names(dir / "demo/reports");
  ASSERT_EQ(reports.size(), 4u);
  // The first report is the 997 of order-bad.edi: "bad" sorts before "ok", and a digit after the
  // dot sorts before a letter.
  std::string badAck = readFile(dir / ("demo/reports/" + reports[0]));
  EXPECT_EQ(reports[0].substr(reports[0].size() - 4), ".997");
  EXPECT_NE(badAck.find("~\r\nGS*FA*DEMORECEIVER*DEMOSENDER*"), std::string::npos) << badAck;
  // The first set is accepted (AK5*A). The second, 0002, has its error reported in BEG, the second
  // segment of the set.
  EXPECT_NE(badAck.find("AK5*A~\r\nAK2*850*0002~\r\nAK3*BEG*2**8~"), std::string::npos) << badAck;
  // P stands for a partly accepted group: 2 sets announced, 2 received, 1 accepted.
  EXPECT_NE(badAck.find("AK9*P*2*2*1~"), std::string::npos) << badAck;
  EXPECT_NE(readFile(dir / "demo/validate.csv").find(",\"Successful files: 1, failed files: 1,"),
            std::string::npos);
}

}  // namespace
