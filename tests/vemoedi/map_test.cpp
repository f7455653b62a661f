// vemoedi map new, show and test: from a partner's sample to a CSV and back
// to X12, the first records of a file, and the usage and input errors.
#include <gtest/gtest.h>

#include <filesystem>

#include "fixture.h"

namespace vemoedi_test {
namespace {

using testsupport::readFile;
using testsupport::writeFile;

// Makes two maps from one sample: in.tmap turns the X12 file into CSV, and out.tmap turns that CSV
// back into X12. The result is compared with the sample, so a loss in either direction shows up
// here.
TEST(MapCommand, FromASampleToCSVAndBack) {
  Scratch s;
  std::string x12 = s.copy("4010-856-bots-1.x12", "asn.x12");
  auto made = s.run({"map", "new", "--from", x12, "-o", "in.tmap"});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  EXPECT_EQ(made.out.rfind("in.tmap: ", 0), 0u) << made.out;
  EXPECT_NE(made.out.find(" records\n"), std::string::npos) << made.out;
  auto out = s.run({"map", "new", "--from", x12, "--direction", "output", "--out", "out.tmap"});
  ASSERT_EQ(out.exitCode, 0) << out.err;

  auto shown = s.run({"map", "show", "in.tmap"});
  ASSERT_EQ(shown.exitCode, 0) << shown.err;
  EXPECT_EQ(shown.out.rfind("in.tmap: 856 to csv (input: X12 to flat), flat csv, release 004010, "
                            "transaction set 856\n1 ISA Interchange Control Header **LoopStart",
                            0),
            0u)
      << shown.out;
  // The HL row is tied to one level code, S for shipment; the CSV check below looks for the same
  // code in the record name HL_S.
  EXPECT_NE(shown.out.find(" HL Hierarchical Level [S Shipment] **LoopStart constant \"^HL$\"\n"),
            std::string::npos)
      << shown.out;

  auto csv = s.run({"map", "test", "in.tmap", "asn.x12"});
  ASSERT_EQ(csv.exitCode, 0) << csv.err;
  EXPECT_EQ(csv.err, "");
  EXPECT_EQ(csv.out.rfind("ISA,", 0), 0u) << csv.out;
  EXPECT_NE(csv.out.find("\nHL_S,1,S,"), std::string::npos) << csv.out;
  // The return trip reads its input from a file, so the printed CSV is saved under the name that
  // the next run takes.
  writeFile(s / "asn.csv", csv.out);
  auto back = s.run({"map", "test", "out.tmap", "asn.csv"});
  ASSERT_EQ(back.exitCode, 0) << back.err;
  std::string original = readFile(x12);
  // Only the text from the first "ST*" on is compared, so headers before it may differ, while the
  // trailers after the set must match too.
  EXPECT_EQ(back.out.substr(back.out.find("ST*")), original.substr(original.find("ST*")));
  // A test translation leaves the map's control numbers as they were.
  EXPECT_FALSE(std::filesystem::exists(s / "controlnum-out.json"));

  auto first = s.run({"map", "test", "--records", "3", "in.tmap", "asn.x12"});
  ASSERT_EQ(first.exitCode, 0) << first.err;
  // The inner find gives the newline before the ST line, and + 1 steps onto that line; the outer
  // find gives the newline that ends it, and the last + 1 keeps that newline. With
  // "ISA,a\nGS,b\nST,c\n" these are 10, 11, 15 and a length of 16: three records.
  EXPECT_EQ(first.out, csv.out.substr(0, csv.out.find('\n', csv.out.find("\nST,") + 1) + 1));
}

TEST(MapCommand, UsageAndInputErrors) {
  Scratch s;
  std::string x12 = s.copy("4010-850-bots-1.x12", "po.x12");
  writeFile(s / "notx12.txt", std::string(300, 'x'));
  // The content is checked again after the cases, to show that a refused map new leaves an
  // existing file as it was.
  writeFile(s / "taken.tmap", "keep me");
  writeFile(s / "broken.tmap", "only,three,fields\n");
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string err;  // the first line of the error output
  };
  // Exit code 2 stands for wrong usage and also for a map that cannot be parsed; 1 stands for a
  // taken output name or an unreadable sample. The last case names the broken map on purpose: the
  // complaint must be about --records, not about the map's fields.
  const std::vector<Case> cases = {
      {{"map"}, 2, "vemoedi: new, show or test?"},
      {{"map", "draw"}, 2, "vemoedi: unknown map command \"draw\": new, show or test"},
      {{"map", "new", "-o", "m.tmap"}, 2, "vemoedi: map new needs --from SAMPLE"},
      {{"map", "new", "--from", x12}, 2, "vemoedi: map new needs -o MAP.tmap"},
      {{"map", "new", "--from", x12, "--flat", "json", "-o", "m.tmap"},
       2,
       "vemoedi: --flat is csv or xml"},
      {{"map", "new", "--from", x12, "-o", "taken.tmap"},
       1,
       "vemoedi: taken.tmap exists: give the new map another name"},
      {{"map", "new", "--from", "notx12.txt", "-o", "m.tmap"},
       1,
       "vemoedi: mapping: sample: parser: file does not start with ISA"},
      {{"map", "show", "broken.tmap"},
       2,
       "vemoedi: map \"broken.tmap\": line 1: got 3 fields, expected 13 fields"},
      {{"map", "test", "--records", "0", "broken.tmap", "po.x12"},
       2,
       "vemoedi: --records takes a number above 0"},
  };
  for (const Case& c : cases) {
    auto r = s.run(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.args.back() << "\n" << r.err;
    // Only the first line is compared, so more text may follow it. Without a newline, find gives
    // npos and the whole text is taken.
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.err) << c.args.back();
  }
  EXPECT_EQ(readFile(s / "taken.tmap"), "keep me");
  // Three of the failing cases name m.tmap as their output, and none of them may leave it behind.
  EXPECT_FALSE(std::filesystem::exists(s / "m.tmap"));

  // A map that does not fit the file: the warnings, then the failure.
  ASSERT_EQ(s.run({"map", "new", "--from", x12, "-o", "po.tmap"}).exitCode, 0);
  // The map was made from an 850 sample and this file is an 810, so its segments do not fit the
  // map.
  std::string other = s.copy("4010-810-staedi-1.x12", "inv.x12");
  auto r = s.run({"map", "test", "po.tmap", other});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("does not match any items in the map"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace vemoedi_test
