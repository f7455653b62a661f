/*
 * Runs the splitter on small interchanges built from segment lists and compares the files it
 * writes, byte for byte where content matters. Each transaction set should come out as its own
 * interchange, with the ISA and GS it stood under and with trailers whose counts are set to 1. The
 * tests also fix the numbering and naming of outputs, what is left behind after malformed input,
 * and which entries are passed over. Inputs and outputs live in a temporary folder, and a Recorder
 * collects what the splitter reports about inputs it did not split.
 */
#include "x12split/splitter.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>
#include <string>
#include <vector>

#include "base/atomicfile.h"
#include "base/staging.h"
#include "fsglob/glob.h"
#include "parser/samples.h"
#include "parser/x12util.h"
#include "support/staged.h"
#include "support/tempdir.h"
#include "x12split/outdir.h"
#include "x12split/outfile.h"

namespace {

using testsupport::TempDir;
using testsupport::writeFile;

using Segs = std::vector<std::string>;

// The last segment also gets its terminator and line end, so the result is a complete file, and a
// shorter list gives an exact prefix of a longer one.
std::string join(const Segs& segs, char term = '~', const std::string& crlf = "\n") {
  std::string out;
  for (const auto& s : segs) out += s + term + crlf;
  return out;
}

// An ISA is 106 characters long with its terminator; the cut at 105 drops that last one because
// join adds it again.
const std::string ISA = testdata::isa().substr(0, 105);
const std::string GS = testdata::gs();

// The SE count of 4 covers ST, BEG, N1 and SE itself, so it must change if a segment is added. The
// control number has four digits only for `n` below 10.
Segs set(int n) {
  std::string id = "000" + std::to_string(n);
  return {"ST*850*" + id, "BEG*00*SA*PO" + std::to_string(n) + "**20240314", "N1*ST*NAME",
          "SE*4*" + id};
}

Segs concat(std::initializer_list<Segs> parts) {
  Segs all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// The output files of the folder in file-number order, read back.
std::vector<std::string> outputs(const TempDir& dir, const std::string& sub) {
  std::vector<std::pair<int, std::string>> numbered;
  for (const auto& name : listDir(dir / sub)) {
    // stoi reads the leading digits and stops at the '_', so "10_a" sorts after "2_a", which a
    // plain sort of names would not do. A name without a leading number, such as a leftover
    // staging folder, makes it throw and fails the test.
    numbered.emplace_back(std::stoi(name), testsupport::readFile(dir / (sub + "/" + name)));
  }
  std::sort(numbered.begin(), numbered.end());
  std::vector<std::string> out;
  for (auto& [n, text] : numbered) out.push_back(text);
  return out;
}

class SplitterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(dir / "in");
    std::filesystem::create_directory(dir / "out");
  }
  // An empty `out` is passed on as an empty string rather than joined to `dir`, since the splitter
  // takes it to mean "beside the input". Each call uses a new Splitter, so numbering starts at 1
  // again.
  base::Result<int> split(const std::string& pattern = "in/*.x12", const std::string& out = "out") {
    x12split::Splitter s;
    return s.Write(base::Context::background(), dir / pattern, out.empty() ? "" : dir / out, rec);
  }
  TempDir dir;
  Recorder rec;
};

TEST_F(SplitterTest, OneFilePerTransactionSet) {
  // Both a file with CR LF after its segments and one without any line ends are tried; the outputs
  // must follow the layout of their input.
  for (std::string crlf : {"\r\n", ""}) {
    TempDir d;
    std::filesystem::create_directory(d / "out");
    writeFile(d / "orders.x12",
              join(concat({{ISA, GS}, set(1), set(2), set(3), {"GE*3*1", "IEA*1*000000001"}}), '~',
                   crlf));
    x12split::Splitter s;
    auto n = s.Write(base::Context::background(), d / "*.x12", d / "out", rec);
    ASSERT_TRUE(n) << n.error().text();
    EXPECT_EQ(*n, 3);
    auto names = listDir(d / "out");
    ASSERT_EQ(names.size(), 3u);
    // The hour part accepts 01 to 12 only, in line with the twelve-hour clock in the names.
    std::regex form(R"((\d)_orders\d{4}-\d\d-\d\d-(0[1-9]|1[0-2])-\d\d-\d\d_split\.x12)");
    for (const auto& name : names) EXPECT_TRUE(std::regex_match(name, form)) << name;
    auto files = outputs(d, "out");
    for (int i = 0; i < 3; ++i) {
      // Counts in GE and IEA describe the output file; all else is the input's.
      EXPECT_EQ(files[i],
                join(concat({{ISA, GS}, set(i + 1), {"GE*1*1", "IEA*1*000000001"}}), '~', crlf))
          << crlf.size() << " " << i;
    }
  }
}

TEST_F(SplitterTest, NumbersRunAcrossInputsAndEmptyOutDirMeansBesideInput) {
  std::string input =
      join(concat({{ISA, GS}, set(1), set(2), set(3), {"GE*3*1", "IEA*1*000000001"}}));
  writeFile(dir / "in/a.x12", input);
  writeFile(dir / "in/b.x12", input);
  writeFile(dir / "in/skip.txt", "not matched");
  auto n = split("in/*.x12", "");
  ASSERT_TRUE(n) << n.error().text();
  EXPECT_EQ(*n, 6);
  auto names = listDir(dir / "in");
  std::vector<std::string> prefixes;
  for (const auto& name : names) {
    // The inputs lie in the same folder, so "_split" picks out the outputs. The cut keeps the
    // number, the '_' and one letter: "4_b2024..." becomes "4_b".
    if (name.find("_split") != std::string::npos)
      prefixes.push_back(name.substr(0, name.find('_') + 2));
  }
  // Sorting as text gives number order here only because all six numbers have a single digit.
  std::sort(prefixes.begin(), prefixes.end());
  EXPECT_EQ(prefixes, (std::vector<std::string>{"1_a", "2_a", "3_a", "4_b", "5_b", "6_b"}));
  EXPECT_EQ(testsupport::readFile(dir / "in/a.x12"), input);  // inputs stay as they were
}

// A file named by its path, glob characters and all, splits alone, and each
// output is reported once it is complete under its name.
TEST_F(SplitterTest, WriteFileTakesThePathLiterallyAndReportsEachOutput) {
  std::string input =
      join(concat({{ISA, GS}, set(1), set(2), set(3), {"GE*3*1", "IEA*1*000000001"}}));
  writeFile(dir / "in/a[1].x12", input);
  writeFile(dir / "in/a1.x12", input);
  x12split::Splitter s;
  std::vector<std::string> reported;
  s.OnOutput = [&](const std::string& path) {
    // The file is read from inside the callback, which shows that it already stands under its
    // final name when it is reported.
    EXPECT_EQ(testsupport::readFile(path).substr(0, ISA.size()), ISA) << path;
    reported.push_back(path);
  };
  // Taken as a pattern, "a[1].x12" would match a1.x12 instead; the names checked below show that
  // the bracketed file itself was split.
  ASSERT_FALSE(s.writeFile(base::Context::background(), dir / "in/a[1].x12", dir / "out"));
  EXPECT_EQ(s.files(), 3);
  ASSERT_FALSE(s.writeFile(base::Context::background(), dir / "in/a1.x12", dir / "out"));
  EXPECT_EQ(s.files(), 6);

  ASSERT_EQ(reported.size(), 6u);
  std::regex form(R"((\d)_(a\[1\]|a1)\d{4}-\d\d-\d\d-\d\d-\d\d-\d\d_split\.x12)");
  for (size_t i = 0; i < reported.size(); ++i) {
    std::string name = std::filesystem::path(reported[i]).filename().string();
    std::smatch m;
    ASSERT_TRUE(std::regex_match(name, m, form)) << name;
    // Numbers run on across calls of one Splitter: the fourth report has i = 3, number 4, and
    // comes from the second input.
    EXPECT_EQ(m[1], std::to_string(i + 1));
    EXPECT_EQ(m[2], i < 3 ? "a[1]" : "a1");
  }
  EXPECT_EQ(listDir(dir / "out").size(), 6u);  // and no staging folder
  // The '?' is not expanded either: a1.x12 would match this pattern, yet the call fails because no
  // file has that literal name.
  EXPECT_EQ(s.writeFile(base::Context::background(), dir / "in/a?.x12", dir / "out").text(),
            "open " + (dir / "in/a?.x12") + ": No such file or directory");
}

// A split run again within the same second (or twelve hours later) wants
// the names of earlier outputs: the newcomers get numbers instead.
TEST_F(SplitterTest, ATakenOutputNameGetsANumber) {
  writeFile(dir / "in/a.x12",
            join(concat({{ISA, GS}, set(1), set(2), {"GE*2*1", "IEA*1*000000001"}})));
  auto now = std::chrono::system_clock::now();
  std::vector<std::string> taken;
  // Output names hold the time to the second, so the name of file 1 is taken for the current
  // second and the next two. The split then meets a taken name even if the clock moves on before
  // it writes.
  for (int second = 0; second < 3; ++second) {
    taken.push_back(
        x12split::mangleFile(dir / "in/a.x12", dir / "out", 1, now + std::chrono::seconds(second)));
    writeFile(taken.back(), "earlier output");
  }
  x12split::Splitter s;
  std::vector<std::pair<std::string, std::string>> heard;
  s.OnNameTaken = [&](const std::string& name, const std::string& got) {
    heard.emplace_back(name, got);
  };
  auto n = s.Write(base::Context::background(), dir / "in/*.x12", dir / "out", rec);
  ASSERT_TRUE(n) << n.error().text();
  for (const auto& path : taken) EXPECT_EQ(testsupport::readFile(path), "earlier output");
  // Only names with number 1 were taken, so the second set's output gets its own name and causes
  // no notice.
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].second, base::numberedName(heard[0].first, 1));
  // Three earlier files stay and two new ones join them; nothing was overwritten.
  EXPECT_EQ(outputs(dir, "out").size(), 3u + 2u);
  EXPECT_EQ(testsupport::readFile(heard[0].second),
            join(concat({{ISA, GS}, set(1), {"GE*1*1", "IEA*1*000000001"}})));
}

TEST_F(SplitterTest, SeveralGroupsAndInterchangesCloseWithTheirOwnTrailers) {
  std::string isa2 = testdata::isa('*', ':', '~').substr(0, 105);
  // ISA13 begins at offset 90 and is nine characters wide. Replacing it with the same width keeps
  // all later offsets, and with them the separators, in place.
  isa2.replace(90, 9, "000000002");
  std::string gs2 = "GS*IN*SENDER*RECEIVER*20240314*1504*2*X*004010";
  std::string gs3 = "GS*SH*SENDER*RECEIVER*20240314*1504*3*X*004010";
  writeFile(dir / "in/multi.x12", join(concat({{ISA, GS},
                                               set(1),
                                               set(2),
                                               {"GE*2*1"},
                                               {gs2},
                                               set(3),
                                               {"GE*1*2"},
                                               {"IEA*2*000000001"},
                                               {isa2, gs3},
                                               set(4),
                                               {"GE*1*3", "IEA*1*000000002"}})));
  auto n = split();
  ASSERT_TRUE(n) << n.error().text();
  EXPECT_EQ(*n, 4);
  auto files = outputs(dir, "out");
  ASSERT_EQ(files.size(), 4u);
  EXPECT_EQ(files[0], join(concat({{ISA, GS}, set(1), {"GE*1*1", "IEA*1*000000001"}})));
  EXPECT_EQ(files[1], join(concat({{ISA, GS}, set(2), {"GE*1*1", "IEA*1*000000001"}})));
  // The third set is in the second group of the first interchange, so it takes gs2 and control
  // number 2 in GE but still the first ISA. Its IEA count drops from 2 to 1, as each output holds
  // one group.
  EXPECT_EQ(files[2], join(concat({{ISA, gs2}, set(3), {"GE*1*2", "IEA*1*000000001"}})));
  EXPECT_EQ(files[3], join(concat({{isa2, gs3}, set(4), {"GE*1*3", "IEA*1*000000002"}})));
}

TEST_F(SplitterTest, MalformedInputsFailWithoutUnfinishedFiles) {
  const Segs head = {ISA, GS};
  const Segs tail = {"GE*1*1", "IEA*1*000000001"};
  struct Case {
    std::string name, input, want;
    // Expected files in the output folder after the failure. With a fault after a finished set,
    // that set's file stays when the input still has a GE and an IEA further on, as in "data
    // between sets". When the input ends before either trailer, the file cannot be closed and none
    // stays.
    size_t filesLeft;
  } cases[] = {
      {"segment before first ST", join(concat({head, {"N1*ST*X"}, set(1), tail})),
       "x12split: \"N1\" segment before expected ST", 0},
      {"SE before ST", join(concat({head, {"SE*2*0001"}, set(1), tail})),
       "x12split: \"SE\" segment before expected ST", 0},
      {"data between sets", join(concat({head, set(1), {"N1*ST*X"}, set(2), tail})),
       "x12split: \"N1\" segment before expected ST", 1},
      {"ST without SE", join(concat({head, {"ST*850*0001", "BEG*00"}, set(2), tail})),
       "x12split: \"ST\" segment before expected SE", 0},
      {"GE inside a set", join(concat({head, set(1), {"ST*850*0002", "BEG*00"}, tail})),
       "x12split: \"GE\" segment before expected SE", 1},
      {"file ends inside a set", join(concat({head, {"ST*850*0001", "BEG*00"}})),
       "x12split: end of file before expected SE", 0},
      {"no GE after the set", join(concat({head, set(1)})),
       "x12split: end of file before expected GE", 0},
      {"no IEA after the group", join(concat({head, set(1), {"GE*1*1"}})),
       "x12split: end of file before expected IEA", 0},
      {"ST outside a group", join(concat({{ISA}, set(1), tail})),
       "x12split: \"ST\" segment before expected GS", 0},
      {"control byte in tag", join(concat({head, {"\x01\"X*1"}, set(1), tail})),
       "x12split: \"\\x01\\\"X\" segment before expected ST", 0},
      {"not an interchange", "hello, this is not X12" + std::string(200, '.'),
       "parser: file does not start with ISA", 0},
      {"too short", ISA, "parser: failed detect EDI X12 separators, file is too short", 0},
  };
  for (const Case& c : cases) {
    TempDir d;
    std::filesystem::create_directory(d / "out");
    writeFile(d / "bad.x12", c.input);
    x12split::Splitter s;
    auto n = s.Write(base::Context::background(), d / "bad.x12", d / "out", rec);
    ASSERT_FALSE(n) << c.name;
    // The error leads with the input's file name, not its full path. In the control byte case the
    // tag is shown with the byte and the quote escaped, so the message stays printable.
    EXPECT_EQ(n.error().text(), "bad.x12: " + c.want) << c.name;
    auto left = listDir(d / "out");
    EXPECT_EQ(left.size(), c.filesLeft) << c.name;
    // An entry with a leading dot would be the staging folder, which must be gone after a failed
    // split too.
    for (const auto& name : left) EXPECT_NE(name.front(), '.') << c.name << ": " << name;
  }
}

TEST_F(SplitterTest, OneBadInputDoesNotHoldUpTheOthers) {
  const std::string good = join(concat({{ISA, GS}, set(1), set(2), {"GE*2*1", "IEA*1*000000001"}}));
  writeFile(dir / "in/a.x12", join(concat({{ISA, GS}, {"N1*ST*X"}, set(1)})));
  writeFile(dir / "in/b.x12", good);
  // The cut falls just before the second ST, leaving ISA, GS and one whole set. The set itself is
  // sound, but without GE and IEA its output has no trailers.
  writeFile(dir / "in/c.x12", good.substr(0, good.find("ST*850*0002")));  // cut before its GE
  writeFile(dir / "in/d.x12", good);
  x12split::Splitter s;
  auto n = s.Write(base::Context::background(), dir / "in/*.x12", dir / "out", rec);
  ASSERT_FALSE(n);
  // The first failure ends the run once all were tried, led by its input's name.
  EXPECT_EQ(n.error().text(), "a.x12: x12split: \"N1\" segment before expected ST");
  // Failures come in the order of the file names. The Recorder puts the full path in front of an
  // error that already starts with the file name, hence both in each line.
  EXPECT_EQ(rec.failures, (std::vector<std::string>{
                              dir / "in/a.x12: a.x12: x12split: \"N1\" segment before expected ST",
                              dir / "in/c.x12: c.x12: x12split: end of file before expected GE"}));
  // b gives files 1 and 2, c none (its file 3 cannot be closed), d files 4 and 5.
  EXPECT_EQ(s.files(), 5);
  EXPECT_EQ(listDir(dir / "out").size(), 4u);
}

TEST_F(SplitterTest, LinksAndSpecialFilesArePassedOver) {
  writeFile(dir / "secret.x12", join(concat({{ISA, GS}, set(1), {"GE*1*1", "IEA*1*000000001"}})));
  std::filesystem::create_symlink(dir / "secret.x12", dir / "in/link.x12");
  // The device behind this link never reaches an end of file, so a splitter that followed it would
  // read on without finishing.
  std::filesystem::create_symlink("/dev/zero", dir / "in/zero.x12");
  ASSERT_EQ(::mkfifo((dir / "in/pipe.x12").c_str(), 0600), 0);  // no writer: opening it would hang
  auto n = split();
  ASSERT_TRUE(n) << n.error().text();
  // Entries that are passed over are not failures: the run succeeds with a count of 0 and the
  // listener is told the kind of each.
  EXPECT_EQ(*n, 0);
  EXPECT_EQ(rec.passed, (std::vector<std::string>{dir / "in/link.x12: symbolic link",
                                                  dir / "in/pipe.x12: named pipe",
                                                  dir / "in/zero.x12: symbolic link"}));
  EXPECT_TRUE(listDir(dir / "out").empty());
}

TEST_F(SplitterTest, OutputsAreStagedAndWhatAnEndedSplitLeftGoes) {
  std::string stale = testsupport::stagedByEndedProcess(dir / "out/1_a.x12");
  ASSERT_FALSE(stale.empty());
  // Confirms the starting point: the leftover is in the staging folder, and nothing has yet
  // appeared under a final name.
  EXPECT_EQ(listDir(dir / "out"), std::vector<std::string>{".vemotmp"});
  writeFile(dir / "in/a.x12",
            join(concat({{ISA, GS}, set(1), set(2), {"GE*2*1", "IEA*1*000000001"}})));
  auto n = split();
  ASSERT_TRUE(n) << n.error().text();
  EXPECT_EQ(*n, 2);
  // The new run writes into the same folder and must clear away the file that the ended process
  // left there.
  EXPECT_FALSE(std::filesystem::exists(stale));
  auto names = listDir(dir / "out");
  ASSERT_EQ(names.size(), 2u);  // the emptied staging folder went too
  for (const auto& name : names) EXPECT_NE(name.front(), '.') << name;
}

TEST_F(SplitterTest, EnvelopeOnlyInterchangesGiveNoFiles) {
  // This interchange has no group at all, so it must be read without error and give no output.
  writeFile(dir / "in/ta1.x12", join({ISA, "TA1*000000001*240314*1504*A*000", "IEA*0*000000001"}));
  // A TA1 between ISA and GS is accepted but not copied: the expected output goes straight from
  // ISA to GS.
  writeFile(dir / "in/ta1group.x12", join(concat({{ISA, "TA1*000000001*240314*1504*A*000", GS},
                                                  set(1),
                                                  {"GE*1*1", "IEA*1*000000001"}})));
  auto n = split();
  ASSERT_TRUE(n) << n.error().text();
  EXPECT_EQ(*n, 1);
  EXPECT_EQ(outputs(dir, "out")[0],
            join(concat({{ISA, GS}, set(1), {"GE*1*1", "IEA*1*000000001"}})));
}

TEST_F(SplitterTest, CanceledContextStopsTheSplit) {
  writeFile(dir / "in/a.x12", join(concat({{ISA, GS}, set(1), {"GE*1*1", "IEA*1*000000001"}})));
  base::CancelSource cancel;
  // The context is cancelled before Write starts, so the outcome does not depend on timing.
  cancel.cancel();
  x12split::Splitter s;
  auto n = s.Write(cancel.context(), dir / "in/*.x12", dir / "out", rec);
  ASSERT_FALSE(n);
  // Callers can tell a cancelled run from a bad input by the error's identity, without comparing
  // its text.
  EXPECT_TRUE(n.error().is(x12split::ErrCancel));
  EXPECT_EQ(n.error().text(), "x12split: cancelled");
  EXPECT_TRUE(listDir(dir / "out").empty());
}

TEST_F(SplitterTest, PatternAndOutputErrors) {
  writeFile(dir / "in/a.x12", join(concat({{ISA, GS}, set(1), {"GE*1*1", "IEA*1*000000001"}})));
  // The bracket is never closed, so the pattern itself is an error and not merely one without
  // matches.
  auto bad = split("in/[a.x12");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().is(fsglob::ErrBadPattern)) << bad.error().text();

  // A missing output folder is not created; the open fails for the input being split.
  auto noOut = split("in/*.x12", "missing");
  ASSERT_FALSE(noOut);
  // rfind with position 0 tests for a prefix. The rest of the name holds the time of the run,
  // which the test cannot know.
  EXPECT_EQ(noOut.error().text().rfind("a.x12: open " + (dir / "missing/1_a"), 0), 0u)
      << noOut.error().text();

  // Folders that match the pattern are not inputs.
  std::filesystem::create_directory(dir / "in/sub.x12");
  auto n = split();
  ASSERT_TRUE(n) << n.error().text();
  EXPECT_EQ(*n, 1);

  // A valid pattern that matches nothing is a success with a count of 0, unlike the malformed one
  // above.
  auto none = split("in/*.edi");
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, 0);
}

}  // namespace
