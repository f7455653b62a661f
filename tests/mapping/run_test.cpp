#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <set>
#include <thread>

#include "mapping/macros.h"
#include "support/staged.h"
#include "support/tempdir.h"
#include "translate.h"

namespace {

using maptest::mapFrom;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

// The names in a folder, sorted.
std::vector<std::string> listNames(const std::string& folder) {
  // A directory_iterator promises no order; the set supplies the sorting that exact comparisons
  // need.
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    names.insert(e.path().filename().string());
  }
  return {names.begin(), names.end()};
}

mapping::Macro::Clock::time_point at(int hour, int min, int sec) {
  std::tm tm{};
  tm.tm_year = 126, tm.tm_mon = 2, tm.tm_mday = 5;
  tm.tm_hour = hour, tm.tm_min = min, tm.tm_sec = sec;
  tm.tm_isdst = -1;
  return mapping::Macro::Clock::from_time_t(std::mktime(&tm)) + std::chrono::nanoseconds(1234);
}

TEST(Macros, OutputNames) {
  auto names = mapping::Macro("/out/$inputfile_$count.csv");
  EXPECT_EQ(names.GenerateName("/in/a.edi"), "/out/a_1.csv");
  EXPECT_EQ(names.GenerateName("/in/b.edi"), "/out/b_2.csv");
  auto stems = mapping::Macro("$inputfile");
  EXPECT_EQ(stems.GenerateName("dir/notes.txt"), "notes");
  EXPECT_EQ(stems.GenerateName("order.test.edi"), "order.test");
  EXPECT_EQ(stems.GenerateName("/x/noext"), "noext");
  auto clock = mapping::Macro("$date-$time-$nano-$time");
  clock.setClock([] { return at(15, 4, 5); });
  EXPECT_EQ(clock.GenerateName("a"), "20260305-030405-1234-030405");
  clock.setClock([] { return at(0, 30, 0); });
  EXPECT_EQ(clock.GenerateName("a"), "20260305-123000-1234-123000");
  auto uid = mapping::Macro("$uid");
  std::string id = uid.GenerateName("a");
  ASSERT_EQ(id.size(), 18u);
  EXPECT_EQ(id[8], '-');
  EXPECT_EQ(id[13], '-');
  EXPECT_NE(uid.GenerateName("a"), id);
}

// ISA, BEG and IEA each start a loop of their own, fed by the records ISA, HDR and IEA. The values
// the input gives for ISA13 and IEA02 are placeholders that the script replaces with the control
// number.
const std::string kOutbound =
    "u,out,output,X12,csv,004010,850,false,,~,*,:,\n"
    "1,S,ISA,ISA,,0,-1,[ISA]\n\"    2\",E,00,ISA01,,0,,\n\"    "
    "3\",E,,ISA13,ISA_Control_Number,0,,[ctl]\n"
    "4,S,BEG,BEG,,0,-1,[HDR]\n\"    5\",E,,BEG01,,0,,[p]\n"
    "6,S,IEA,IEA,,0,-1,[IEA]\n\"    7\",E,,IEA01,IEA_Count,0,,[n]\n\"    "
    "8\",E,,IEA02,ISA_Control_Number,0,,[c]\n";

class MapRun : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(dir / "in");
    std::filesystem::create_directory(dir / "out");
    writeFile(dir / "orders.tmap", kOutbound);
    // Loaded from disk and not from text, because the run finds the control-number file through
    // the map's file name.
    auto loaded = mapping::LoadFile(dir / "orders.tmap");
    ASSERT_TRUE(loaded);
    m = std::move(*loaded);
  }
  mapping::RunResult run(const base::Context& ctx = base::Context::background()) {
    return mapping::Run(ctx, m, dir / "in/*.csv", dir / "out/$inputfile_$count.x12");
  }
  TempDir dir;
  mapping::Map m;
};

TEST_F(MapRun, TranslatesEveryInputAndKeepsControlNumbers) {
  writeFile(dir / "in/b.csv", "ISA,0\nHDR,00\nIEA,0,0\n");
  writeFile(dir / "in/a.csv", "ISA,0\nHDR,11\nIEA,0,0\n");
  // Outputs are staged; what a killed run left goes with the next one.
  std::string stale = testsupport::stagedByEndedProcess(dir / "out/a_1.x12");
  ASSERT_FALSE(stale.empty());
  auto r = run();
  ASSERT_FALSE(r.Err) << r.Err.text();
  EXPECT_FALSE(std::filesystem::exists(dir / "out/.vemotmp"));
  EXPECT_EQ(readFile(dir / "out/a_1.x12"), "ISA*00*100000001~BEG*11~IEA*0*100000001~");
  EXPECT_EQ(readFile(dir / "out/b_2.x12"), "ISA*00*100000002~BEG*00~IEA*0*100000002~");
  EXPECT_EQ(readFile(dir / "controlnum-orders.json"),
            "{\n    \"ISAControl\": 3,\n    \"GSControl\": 1,\n    \"STControl\": 1\n}\n");
  // The next run goes on from there; its output never replaces the first
  // run's of the same name (the next day's $inputfile_$count): it gets a number.
  std::filesystem::remove(dir / "in/b.csv");
  std::vector<std::pair<std::string, std::string>> taken;
  auto again = mapping::Run(
      base::Context::background(), m, dir / "in/*.csv", dir / "out/$inputfile_$count.x12", nullptr,
      nullptr,
      [&](const std::string& name, const std::string& got) { taken.emplace_back(name, got); });
  ASSERT_FALSE(again.Err) << again.Err.text();
  EXPECT_EQ(readFile(dir / "out/a_1.x12"), "ISA*00*100000001~BEG*11~IEA*0*100000001~");
  EXPECT_EQ(readFile(dir / "out/a_1.1.x12"), "ISA*00*100000003~BEG*11~IEA*0*100000003~");
  EXPECT_EQ(taken, (std::vector<std::pair<std::string, std::string>>{
                       {dir / "out/a_1.x12", dir / "out/a_1.1.x12"}}));
}

TEST_F(MapRun, NoMatchingInputSucceeds) {
  auto r = run();
  EXPECT_FALSE(r.Err);
  EXPECT_TRUE(std::filesystem::is_empty(dir / "out"));
  // An unclosed bracket is an error in the pattern itself, unlike a valid pattern that matches
  // nothing.
  EXPECT_EQ(mapping::Run(base::Context::background(), m, dir / "in/[", "x").Err.text(),
            "syntax error in pattern");
}

// Hears what a run passes over and what fails.
struct Recorder : mapping::RunListener {
  void passedOver(const fsglob::Entry& entry) override { passedOverPaths.push_back(entry.path); }
  void failed(const std::string& path, const mapping::RunResult& result) override {
    failedRuns.push_back(path + ": " + result.Err.text());
  }
  std::vector<std::string> passedOverPaths, failedRuns;
};

// One bad input holds up no other: the run goes on, and ends with the
// failure once every input was tried.
TEST_F(MapRun, AFailedTranslationLeavesNoOutputAndTheRunGoesOn) {
  writeFile(dir / "in/a.csv", "ISA,0\nHDR,11\nIEA,0,0\n");
  writeFile(dir / "in/b.csv", "ISA,0\nHDR,\"broken\n");
  writeFile(dir / "in/c.csv", "ISA,0\nHDR,33\nIEA,0,0\n");
  Recorder rec;
  auto r = mapping::Run(base::Context::background(), m, dir / "in/*.csv",
                        dir / "out/$inputfile_$count.x12", &rec);
  const std::string bError = "file: \"" + dir / "in/b.csv" +
                             "\", parser: parse error on line 2, column 5: quoted field not closed";
  EXPECT_EQ(r.Err.text(), bError);
  EXPECT_EQ(rec.failedRuns, std::vector<std::string>{dir / "in/b.csv" + ": " + bError});
  EXPECT_EQ(readFile(dir / "out/a_1.x12"), "ISA*00*100000001~BEG*11~IEA*0*100000001~");
  EXPECT_FALSE(std::filesystem::exists(dir / "out/b_2.x12"));
  EXPECT_EQ(readFile(dir / "out/c_3.x12"), "ISA*00*100000002~BEG*33~IEA*0*100000002~");
  size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir / "out")) files += !e.path().empty();
  EXPECT_EQ(files, 2u);  // no temporary file left behind
}

// Remembered, a bad input is tried once: later runs pass over it without a
// word until it changes. A failure of the output side is not the input's.
TEST_F(MapRun, ABadInputIsTriedAgainOnlyOnceItChanged) {
  writeFile(dir / "in/a.csv", "ISA,0\nHDR,11\nIEA,0,0\n");
  writeFile(dir / "in/b.csv", "ISA,0\nHDR,\"broken\n");
  base::FailedInputs failed;
  Recorder rec;
  auto runOnce = [&] {
    return mapping::Run(base::Context::background(), m, dir / "in/*.csv",
                        dir / "out/$inputfile.x12", &rec, &failed);
  };
  EXPECT_TRUE(runOnce().Err);
  EXPECT_EQ(rec.failedRuns.size(), 1u);
  EXPECT_FALSE(runOnce().Err);
  EXPECT_EQ(rec.failedRuns.size(), 1u);
  writeFile(dir / "in/b.csv", "ISA,0\nHDR,22\nIEA,0,0\n");
  EXPECT_FALSE(runOnce().Err);
  EXPECT_EQ(readFile(dir / "out/b.x12"), "ISA*00*100000004~BEG*22~IEA*0*100000004~");

  auto toMissing = [&] {
    return mapping::Run(base::Context::background(), m, dir / "in/a.csv", dir / "missing/x", &rec,
                        &failed);
  };
  EXPECT_TRUE(toMissing().OutputSide);
  EXPECT_TRUE(toMissing().Err);  // tried again: the input was not at fault
}

// The input folder is written by others: a link (here to a file only its
// owner may read) and a named pipe are passed over, never read or waited on.
TEST_F(MapRun, LinksAndSpecialFilesArePassedOver) {
  writeFile(dir / "secret", "ISA,0\nHDR,99\nIEA,0,0\n");
  std::filesystem::permissions(
      dir / "secret", std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  std::filesystem::create_symlink(dir / "secret", dir / "in/link.csv");
  ASSERT_EQ(::mkfifo((dir / "in/pipe.csv").c_str(), 0600), 0);
  writeFile(dir / "in/z.csv", "ISA,0\nHDR,11\nIEA,0,0\n");
  Recorder rec;
  auto r = mapping::Run(base::Context::background(), m, dir / "in/*.csv",
                        dir / "out/$inputfile.x12", &rec);
  ASSERT_FALSE(r.Err) << r.Err.text();
  EXPECT_EQ(rec.passedOverPaths,
            (std::vector<std::string>{dir / "in/link.csv", dir / "in/pipe.csv"}));
  EXPECT_EQ(listNames(dir / "out"), std::vector<std::string>{"z.x12"});
}

// A map whose scripts make far more output than any input calls for fails
// that input before it fills the disk; its output never appears.
TEST_F(MapRun, OutputBeyondItsLimitFailsTheInput) {
  std::string text = kOutbound;
  // Fills the empty script field of BEG01; the 18 characters replaced are exactly the text
  // searched for. The doubled quotes are CSV quoting, so the script itself reads {{printf
  // "%0999999d" 1}} and yields 999,999 digits.
  text.replace(text.find("\"    5\",E,,BEG01,,"), 18,
               "\"    5\",E,,BEG01,\"{{printf \"\"%0999999d\"\" 1}}\",");
  writeFile(dir / "big.tmap", text);
  auto big = mapping::LoadFile(dir / "big.tmap");
  ASSERT_TRUE(big) << big.error().text();
  std::string input = "ISA,0\n";
  for (int i = 0; i < 80; ++i) input += "HDR,1\n";  // a MB of output each
  input += "IEA,0,0\n";
  writeFile(dir / "in/a.csv", input);
  Recorder rec;
  base::FailedInputs failed;
  auto r = mapping::Run(base::Context::background(), *big, dir / "in/*.csv",
                        dir / "out/$inputfile.x12", &rec, &failed);
  EXPECT_TRUE(r.Err.is(mapping::ErrOutputTooLarge)) << r.Err.text();
  // The limit grows with the input. This one has 494 bytes: 6 for ISA, 80 times 6 for HDR and 8
  // for IEA. The error must state the resulting number, and it counts against the input, not the
  // output side.
  std::uint64_t limit = mapping::kOutputFactor * input.size() + mapping::kOutputAllowance;
  EXPECT_NE(r.Err.text().find(std::to_string(limit)), std::string::npos) << r.Err.text();
  EXPECT_FALSE(r.OutputSide);
  EXPECT_TRUE(std::filesystem::is_empty(dir / "out"));
}

TEST_F(MapRun, AStoppedJobEndsTheRunBetweenFiles) {
  writeFile(dir / "in/a.csv", "ISA,0\n");
  base::CancelSource stop;
  // Cancelled before the run starts, so the check has to come before the first file, not only
  // after it.
  stop.cancel();
  auto r = run(stop.context());
  EXPECT_TRUE(r.Err.is(base::ContextCanceled));
  EXPECT_TRUE(std::filesystem::is_empty(dir / "out"));
}

// Files named one by one, glob characters and all: $count runs on across
// them, and a file that fails leaves no output but lets the next one run.
TEST_F(MapRun, FileRunTakesNamesOneByOne) {
  writeFile(dir / "in/a[1].csv", "ISA,0\nHDR,11\nIEA,0,0\n");
  writeFile(dir / "in/a1.csv", "ISA,0\nHDR,22\nIEA,0,0\n");
  writeFile(dir / "in/bad.csv", "ISA,0\nHDR,\"broken\n");
  mapping::FileRun files(m, dir / "out/$inputfile_$count.x12");
  ASSERT_FALSE(files.file(base::Context::background(), dir / "in/a[1].csv").Err);
  // An output is in place once the run commits it.
  EXPECT_FALSE(std::filesystem::exists(dir / "out/a[1]_1.x12"));
  ASSERT_FALSE(files.Commit());
  EXPECT_EQ(files.lastOutput(), dir / "out/a[1]_1.x12");
  auto failed = files.file(base::Context::background(), dir / "in/bad.csv");
  EXPECT_EQ(failed.Err.text().rfind("file: \"" + dir / "in/bad.csv" + "\", ", 0), 0u)
      << failed.Err.text();
  ASSERT_FALSE(files.file(base::Context::background(), dir / "in/a1.csv").Err);
  ASSERT_FALSE(files.Commit());
  EXPECT_EQ(files.lastOutput(), dir / "out/a1_3.x12");
  EXPECT_EQ(readFile(dir / "out/a[1]_1.x12"), "ISA*00*100000001~BEG*11~IEA*0*100000001~");
  EXPECT_EQ(readFile(dir / "out/a1_3.x12"), "ISA*00*100000002~BEG*22~IEA*0*100000002~");
  EXPECT_FALSE(std::filesystem::exists(dir / "out/bad_2.x12"));

  // A map that cannot run is refused before its first file is read.
  writeFile(dir / "bad.tmap",
            "u,bad,input,X12,csv,004010,850,false,,~,*,:,\n\"    1\",E,,X,,0,,[x]\n");
  auto unrunnable = mapping::LoadFile(dir / "bad.tmap");
  ASSERT_TRUE(unrunnable);
  mapping::FileRun refused(*unrunnable, dir / "out/never");
  auto r = refused.file(base::Context::background(), dir / "in/missing.csv");
  EXPECT_EQ(r.Err.text().rfind("map \"" + (dir / "bad.tmap") +
                                   "\", line 2: item 1 \"X\" is mapped before any loop start",
                               0),
            0u)
      << r.Err.text();
  EXPECT_FALSE(std::filesystem::exists(dir / "out/never"));
}

TEST_F(MapRun, TwoRunsAtOnceNeverShareAControlNumber) {
  for (int i = 0; i < 20; ++i)
    writeFile(dir / ("in/f" + std::to_string(i) + ".csv"), "ISA,0\nIEA,0,0\n");
  std::filesystem::create_directory(dir / "out2");
  // Each run gets a Map of its own, as its scripts hold the numbers in use. What the two share is
  // orders.tmap's path, and with it the one control-number file they must take turns on.
  auto other = mapping::LoadFile(dir / "orders.tmap");
  ASSERT_TRUE(other);
  std::thread t([&] {
    (void)mapping::Run(base::Context::background(), *other, dir / "in/*.csv",
                       dir / "out2/$inputfile.x12");
  });
  ASSERT_FALSE(
      mapping::Run(base::Context::background(), m, dir / "in/*.csv", dir / "out/$inputfile.x12")
          .Err);
  t.join();
  std::set<std::string> numbers;
  for (const char* folder : {"out", "out2"}) {
    for (const auto& e : std::filesystem::directory_iterator(dir / folder)) {
      std::string text = readFile(e.path().string());
      // In "ISA*00*100000001~" the first separator is at 3, so the search from 4 finds the one at
      // 6, and the nine digits begin at 7.
      numbers.insert(text.substr(text.find('*', 4) + 1, 9));
    }
  }
  // Two runs over 20 files issue 40 numbers. A number given out twice would appear once in the set
  // and make it smaller, and the file must end at 41, the next one free.
  EXPECT_EQ(numbers.size(), 40u);
  EXPECT_NE(readFile(dir / "controlnum-orders.json").find("\"ISAControl\": 41"), std::string::npos);
}

}  // namespace
