/*
 * Runs the translation task over real files in a temporary folder and checks what it leaves
 * behind: output files, job-log rows and the returned error. The fixture supplies a map, an input
 * pattern and an output pattern; a test then writes inputs, calls Run and compares. Rows pile up
 * in one log across the runs of a test, so later expectations include the rows of earlier runs.
 * The first tests turn X12 into CSV with kMap, the last two turn CSV into X12 with kOutbound and a
 * control-number file.
 */
#include "tasks/tarquil_lite.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "serv/job.h"
#include "support/joblogrows.h"
#include "support/tempdir.h"

namespace {

using testsupport::Row;
using testsupport::TempDir;
using testsupport::writeFile;

const std::string kMap =
    "u,in,input,X12,csv,004010,850,false,,~,*,:,\n"
    "1,S,^ISA$,ISA,,0,,\n2,S,^GS$,GS,,0,,\n3,S,^ST$,ST,,0,,\n"
    "10,S,^BEG$,BEG,,0,-1,[HDR]\n\"    11\",E,,BEG01,,0,,\n\"    12\",E,,BEG02,,0,,\n"
    "\"    13\",E,,BEG03,,0,,[PO]\n"
    "90,S,^SE$,SE,,0,,\n91,S,^GE$,GE,,0,,\n92,S,^IEA$,IEA,,0,,\n";

// The body has to end its own segments with ~. SE01 stays 3 whatever the body holds, which is the
// count for ST, one body segment and SE.
std::string interchange(const std::string& body) {
  return "ISA*00*          *00*          *ZZ*SENDER         *ZZ*RECEIVER       "
         "*240314*1504*U*00401*000000001*0*P*:~\nGS*PO*S*R*20240314*1504*1*X*004010~\n"
         "ST*850*0001~\n" +
         body + "SE*3*0001~\nGE*1*1~\nIEA*1*000000001~\n";
}

class TarquilLiteTask : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(dir / "in");
    std::filesystem::create_directory(dir / "out");
    writeFile(dir / "orders.tmap", kMap);
    job.prefix = dir / "job";
    task.Name = "tarquil_lite";
    task.MapFile = dir / "orders.tmap";
    task.Input = dir / "in/*.edi";
    // $inputfile becomes the input's name without its extension, so in/a.edi goes to out/a.csv.
    task.Output = dir / "out/$inputfile.csv";
  }
  // Declared first so that it is destroyed last, after job and task, whose paths point into it.
  TempDir dir;
  serv::Job job;
  tasks::TarquilLite task;
};

TEST_F(TarquilLiteTask, TranslatesAndLogsItsStart) {
  writeFile(dir / "in/a.edi", interchange("BEG*00*SA*PO1~\n"));
  ASSERT_FALSE(task.Run(base::Context::background(), job));
  EXPECT_EQ(testsupport::readFile(dir / "out/a.csv"), "HDR,PO1\n");
  // The start row holds the two patterns as configured, not the files they matched.
  EXPECT_EQ(testsupport::logRows(job),
            (std::vector<Row>{{"tarquil_lite", task.Input, task.Output}}));
  EXPECT_EQ(task.String(), task.MapFile + " " + task.Input);
}

// The next day's run of the same input names the same output: the new
// output gets a number and a row, the earlier one stays as it was.
TEST_F(TarquilLiteTask, AnOutputNeverReplacesAnEarlierOne) {
  writeFile(dir / "in/a.edi", interchange("BEG*00*SA*PO1~\n"));
  ASSERT_FALSE(task.Run(base::Context::background(), job));
  writeFile(dir / "in/a.edi", interchange("BEG*00*SA*PO2~\n"));
  ASSERT_FALSE(task.Run(base::Context::background(), job));
  EXPECT_EQ(testsupport::readFile(dir / "out/a.csv"), "HDR,PO1\n");
  EXPECT_EQ(testsupport::readFile(dir / "out/a.1.csv"), "HDR,PO2\n");
  EXPECT_EQ(testsupport::logRows(job),
            (std::vector<Row>{{"tarquil_lite", task.Input, task.Output},
                              {"tarquil_lite", task.Input, task.Output},
                              {"name taken", dir / "out/a.csv", dir / "out/a.1.csv"}}));
}

TEST_F(TarquilLiteTask, WarningsAreLoggedBeforeTheFailure) {
  writeFile(dir / "in/a.edi", interchange("BEG*00*SA*PO1~\nXX*1~\nYY*2~\n"));
  base::Error e = task.Run(base::Context::background(), job);
  EXPECT_EQ(e.text(), "file: \"" + dir / "in/a.edi" + "\", errors during processing");
  // Comparing the whole vector pins the order as well: start, warnings in the order of the
  // segments, then the failure. A warning row names no file; the failure row does.
  EXPECT_EQ(testsupport::logRows(job),
            (std::vector<Row>{{"tarquil_lite", task.Input, task.Output},
                              {"Segment \"XX*1\" does not match any items in the map", "", ""},
                              {"Segment \"YY*2\" does not match any items in the map", "", ""},
                              {"tarquil_lite failed", dir / "in/a.edi", e.text()}}));
  // The good BEG segment ahead of the unmatched ones must not leave a partial output behind.
  EXPECT_FALSE(std::filesystem::exists(dir / "out/a.csv"));
}

// One bad input holds up no other, fails one pass only, and is taken up
// again once it, or the map, changes. Links and pipes in the input folder
// are passed over with a row.
TEST_F(TarquilLiteTask, ABadInputFailsAloneAndOnce) {
  writeFile(dir / "in/a.edi", interchange("BEG*00*SA*PO1~\n"));
  // Padded to 159 characters, more than the 106 of an ISA segment, so that the input is refused
  // for how it starts and not for its length.
  writeFile(dir / "in/b.edi",
            "not an interchange, but long enough to hold an ISA header: " + std::string(100, 'x'));
  writeFile(dir / "in/c.edi", interchange("BEG*00*SA*PO3~\n"));
  // The link leads to a valid interchange, so the absence of d.csv shows that the link itself is
  // refused, not its content.
  std::filesystem::create_symlink(dir / "in/a.edi", dir / "in/d.edi");
  // Opening a pipe for reading blocks until a writer opens it, so a run that tried would hang
  // here.
  ASSERT_EQ(::mkfifo((dir / "in/e.edi").c_str(), 0600), 0);
  const std::string failure =
      "file: \"" + dir / "in/b.edi" + "\", parser: file does not start with ISA";
  EXPECT_EQ(task.Run(base::Context::background(), job).text(), failure);
  EXPECT_EQ(testsupport::readFile(dir / "out/a.csv"), "HDR,PO1\n");
  EXPECT_EQ(testsupport::readFile(dir / "out/c.csv"), "HDR,PO3\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "out/b.csv"));
  EXPECT_FALSE(std::filesystem::exists(dir / "out/d.csv"));
  const std::vector<Row> firstPass = {
      {"tarquil_lite", task.Input, task.Output},
      {"tarquil_lite failed", dir / "in/b.edi", failure},
      {"WARNING", dir / "in/d.edi", "not a regular file: symbolic link"},
      {"WARNING", dir / "in/e.edi", "not a regular file: named pipe"}};
  EXPECT_EQ(testsupport::logRows(job), firstPass);

  // The second pass adds five rows: its start row, two for the taken names and the two warnings
  // for d.edi and e.edi.
  EXPECT_FALSE(task.Run(base::Context::background(), job));
  // No failure row; a.csv and c.csv are translated again and, their names
  // taken by the first pass, get numbered names with a "name taken" row each.
  EXPECT_EQ(testsupport::logRows(job).size(), firstPass.size() + 5);
  // The first pass's rows are still in the log, so b.edi's failure row is allowed here.
  for (const Row& row : testsupport::logRows(job))
    EXPECT_TRUE(row.message != "tarquil_lite failed" || row.file == dir / "in/b.edi");
  // A change to the map is a reason to try again.
  writeFile(dir / "orders.tmap", kMap + "\n");
  // The extra newline changes the map file but none of its items, so b.edi, itself unchanged,
  // fails with the same text.
  EXPECT_EQ(task.Run(base::Context::background(), job).text(), failure);
  writeFile(dir / "in/b.edi", interchange("BEG*00*SA*PO2~\n"));
  EXPECT_FALSE(task.Run(base::Context::background(), job));
  EXPECT_EQ(testsupport::readFile(dir / "out/b.csv"), "HDR,PO2\n");
}

// A script that does not parse is the map's fault: the error names the map
// file and the line of the item, not the input being translated.
TEST_F(TarquilLiteTask, AScriptThatDoesNotParseNamesTheMap) {
  writeFile(dir / "in/a.edi", interchange("BEG*00*SA*PO1~\n"));
  std::string map = kMap;
  const std::string item = "\"    13\",E,,BEG03,,";
  // Puts a script whose {{ is not closed into the field after BEG03. The search text must match
  // kMap exactly: if find returned npos, replace would throw std::out_of_range.
  map.replace(map.find(item), item.size(), "\"    13\",E,,BEG03,{{.Input,");
  writeFile(dir / "orders.tmap", map);
  // The template's own message after its name and line is the engine's.
  std::string want =
      "map \"" + task.MapFile +
      "\", line 8: item 13 \"BEG03\" has a script that does not parse: template: 13:1";
  EXPECT_EQ(task.Run(base::Context::background(), job).text().substr(0, want.size()), want);
  // The start row is still the last one, so a map error adds no failure row after it.
  EXPECT_TRUE(testsupport::logRows(job).back().message == "tarquil_lite");
}

// No input is written here: map errors are returned even when the input folder is empty.
TEST_F(TarquilLiteTask, MapErrors) {
  task.MapFile = dir / "missing.tmap";
  EXPECT_NE(task.Run(base::Context::background(), job).text().find("missing.tmap"),
            std::string::npos);
  writeFile(dir / "dup.tmap", "u,n,input,X12,csv,,,false,,,,,\n5,S,A,A,,0,,\n5,S,B,B,,0,,\n");
  task.MapFile = dir / "dup.tmap";
  EXPECT_EQ(task.Run(base::Context::background(), job).text(),
            "map has non-unique IDs. Duplicate ID: 5. Reindex map or fix manually.");
}

// An outbound map whose ISA13 and IEA02 come from the map's control numbers.
const std::string kOutbound =
    "u,out,output,X12,csv,004010,850,false,,~,*,:,\n"
    "1,S,ISA,ISA,,0,-1,[ISA]\n\"    2\",E,00,ISA01,,0,,\n\"    "
    "3\",E,,ISA13,ISA_Control_Number,0,,[ctl]\n"
    "4,S,BEG,BEG,,0,-1,[HDR]\n\"    5\",E,,BEG01,,0,,[p]\n"
    "6,S,IEA,IEA,,0,-1,[IEA]\n\"    7\",E,,IEA01,IEA_Count,0,,[n]\n\"    "
    "8\",E,,IEA02,ISA_Control_Number,0,,[c]\n";

// ISA13 is written as a 1 followed by the counter padded to eight digits. The first interchange
// takes 99999999 and gets 199999999; the next number would need nine digits, so the second takes 1
// and gets 100000001. IEA02 repeats the number of its own ISA.
TEST_F(TarquilLiteTask, AControlNumberPastEightDigitsStartsAgainWithAWarningRow) {
  writeFile(dir / "out.tmap", kOutbound);
  // The task is given no path for this file; it finds it beside the map.
  writeFile(dir / "controlnum-out.json",
            "{\n    \"ISAControl\": 99999999,\n    \"GSControl\": 1,\n    \"STControl\": 1\n}\n");
  writeFile(dir / "in/a.csv", "ISA,0\nHDR,1\nIEA,0,0\nISA,0\nHDR,2\nIEA,0,0\n");
  task.MapFile = dir / "out.tmap";
  task.Input = dir / "in/*.csv";
  task.Output = dir / "out/$inputfile.x12";
  ASSERT_FALSE(task.Run(base::Context::background(), job));
  EXPECT_EQ(testsupport::readFile(dir / "out/a.x12"),
            "ISA*00*199999999~BEG*1~IEA*0*199999999~ISA*00*100000001~BEG*2~IEA*0*100000001~");
  EXPECT_EQ(
      testsupport::logRows(job),
      (std::vector<Row>{{"tarquil_lite", task.Input, task.Output},
                        {"WARNING", task.MapFile,
                         "the ISA13 control number passed 99999999 and started again at 1"}}));
  // The file keeps the next number to use: the second interchange took 1, which leaves 2. The
  // comma in the search text keeps 20 or 21 from matching.
  EXPECT_NE(testsupport::readFile(dir / "controlnum-out.json").find("\"ISAControl\": 2,"),
            std::string::npos);
}

TEST_F(TarquilLiteTask, ADamagedControlNumberFileFailsTheTaskNamingIt) {
  writeFile(dir / "out.tmap", kOutbound);
  // The quotes make the 3 a JSON string, which is refused although its value is within the range.
  writeFile(dir / "controlnum-out.json", R"({"ISAControl": "3"})");
  writeFile(dir / "in/a.csv", "ISA,0\nHDR,1\nIEA,0,0\n");
  task.MapFile = dir / "out.tmap";
  task.Input = dir / "in/*.csv";
  task.Output = dir / "out/$inputfile.x12";
  base::Error e = task.Run(base::Context::background(), job);
  EXPECT_EQ(e.text(), "file: \"" + dir / "in/a.csv" + "\", control-number file " +
                          dir / "controlnum-out.json" +
                          " is damaged: \"ISAControl\" is \"3\", not a whole number from 1 to "
                          "100000000");
  EXPECT_FALSE(std::filesystem::exists(dir / "out/a.x12"));
}

}  // namespace
