// vemoedi validate over the shared samples: reports, acknowledgments, exit
// codes and messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>

#include "fixture.h"
#include "support/x12gen.h"

namespace vemoedi_test {
namespace {

using testsupport::readFile;

// Validated clean, and with 3 and 2 findings (none of them on the envelope).
const char* kClean = "4010-810-staedi-1.x12";
const char* kThreeFindings = "4010-850-bots-6.x12";
const char* kTwoFindings = "4010-810-stupidedi-1.x12";

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(Validate, TextReportsOnStandardOutputAndExitCodeByFindings) {
  Scratch s;
  std::string clean = s.copy(kClean, "clean.x12");
  auto r = s.run({"validate", clean});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "---->\nValidation Results: 0 errors. Input: clean\n\nNo errors.\n<----\n");
  EXPECT_EQ(r.err, "Successful files: 1, failed files: 0, total errors: 0\n");

  s.copy(kThreeFindings, "three.x12");
  s.copy(kTwoFindings, "two.x12");
  r = s.run({"validate", "three.x12", "clean.x12", "two.x12"});
  EXPECT_EQ(r.exitCode, 1);
  auto three = r.out.find("Validation Results: 3 errors. Input: three\n");
  auto zero = r.out.find("Validation Results: 0 errors. Input: clean\n");
  auto two = r.out.find("Validation Results: 2 errors. Input: two\n");
  EXPECT_TRUE(three < zero && zero < two) << r.out;
  EXPECT_EQ(count(r.out, "__Error Trace:"), 5u);  // the validator task's trace is on
  EXPECT_EQ(r.err, "Successful files: 1, failed files: 2, total errors: 5\n");
  // Nothing is written or moved without --out, --format or --ack.
  EXPECT_EQ(s.names(), (std::vector<std::string>{"clean.x12", "three.x12", "two.x12"}));
}

TEST(Validate, ReportsAndAcknowledgmentsIntoTheOutputFolder) {
  Scratch s;
  std::filesystem::create_directory(s / "out");
  s.copy(kThreeFindings, "three.x12");
  s.copy(kClean, "clean.x12");
  auto r = s.run({"validate", "--format", "html,csv", "--format=txt", "--ack", "997",
                  "--ack=ta1,999", "--out", "out", "three.x12", "clean.x12"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Successful files: 1, failed files: 1, total errors: 3\n");
  std::regex form(R"((three|clean)_\d{8}(0[1-9]|1[0-2])\d{4}_out\.(txt|csv|html|997|999|ta1))");
  std::vector<std::string> names = s.names("out");
  ASSERT_EQ(names.size(), 12u);
  std::map<std::string, std::string> byKind;
  for (const auto& name : names) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(name, m, form)) << name;
    byKind[m[1].str() + "." + m[3].str()] = readFile(s / ("out/" + name));
  }
  EXPECT_NE(byKind["three.txt"].find("Validation Results: 3 errors. Input: three\n"),
            std::string::npos);
  EXPECT_EQ(count(byKind["three.csv"], "\n"), 3u);
  EXPECT_NE(byKind["clean.html"].find("<p>No errors.</p>"), std::string::npos);
  EXPECT_NE(byKind["three.997"].find("AK9*R*"), std::string::npos);
  EXPECT_NE(byKind["clean.999"].find("AK9*A*"), std::string::npos);
  EXPECT_NE(byKind["clean.ta1"].find("TA1*"), std::string::npos);
  // The inputs stay: the tool has no success or fail folder.
  EXPECT_EQ(s.names(), (std::vector<std::string>{"clean.x12", "out", "three.x12"}));
}

// Control numbers run on across runs from the application-data folder, as
// the validator task's do.
TEST(Validate, AcknowledgmentControlNumbersRunOnAcrossRuns) {
  Scratch s;
  s.copy(kClean, "clean.x12");
  std::vector<std::string> isa13;
  for (int i = 0; i < 2; ++i) {
    std::filesystem::create_directory(s / ("out" + std::to_string(i)));
    ASSERT_EQ(s.run({"validate", "--ack", "997", "--out", "out" + std::to_string(i), "clean.x12"})
                  .exitCode,
              0);
    auto names = s.names("out" + std::to_string(i));
    ASSERT_EQ(names.size(), 2u);  // the text report and the 997
    auto ackName = std::find_if(names.begin(), names.end(), [](const std::string& n) {
      return n.size() > 4 && n.substr(n.size() - 4) == ".997";
    });
    ASSERT_NE(ackName, names.end());
    std::string ack = readFile(s / ("out" + std::to_string(i) + "/" + *ackName));
    std::smatch m;
    ASSERT_TRUE(std::regex_search(ack, m, std::regex(R"(\*(1\d{8})\*0\*)"))) << ack;
    isa13.push_back(m[1]);
  }
  EXPECT_EQ(std::stol(isa13[1]), std::stol(isa13[0]) + 1);
}

// Without --out, files other than the text report go beside the input; for
// the standard input, into the current folder, named after "stdin".
TEST(Validate, StandardInputAndOutputsBesideTheInput) {
  Scratch s;
  std::filesystem::create_directory(s / "in");
  s.copy(kTwoFindings, "in/two.x12");
  auto r = s.run({"validate", "--format", "html", "--ack", "997", "in/two.x12"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");  // html only: no text report
  ASSERT_EQ(s.names("in").size(), 3u);

  r = s.run({"validate", "--format=txt,csv", "-"}, readFile(sample(kThreeFindings)));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find("Validation Results: 3 errors. Input: stdin\n"), std::string::npos);
  std::vector<std::string> names = s.names();
  ASSERT_EQ(names.size(), 2u) << r.err;
  EXPECT_EQ(names[1].substr(0, 6), "stdin_");
  EXPECT_EQ(names[1].substr(names[1].size() - 8), "_out.csv");
}

// An acknowledgment is complete or not written: a wrong SE01 count (an
// envelope error) leaves no 997, and the error output says so.
TEST(Validate, AnAcknowledgmentWithNothingToSayIsNotWritten) {
  Scratch s;
  std::filesystem::create_directory(s / "out");
  std::string text = readFile(sample(kClean));
  std::string elem(1, text[3]), term(1, text[105]);
  // SE after the terminator or after a line end: either way one byte before it.
  size_t se = text.find(term + "SE" + elem);
  if (se == std::string::npos) se = text.find("\nSE" + elem);
  ASSERT_NE(se, std::string::npos);
  text.insert(se + 4, "9");  // SE01 gains a digit
  testsupport::writeFile(s / "count.x12", text);
  auto r = s.run({"validate", "--ack", "997,ta1", "--out", "out", "count.x12"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err,
            "vemoedi: count.x12: no 997 acknowledgment: the interchange envelope has errors\n"
            "Successful files: 0, failed files: 1, total errors: 1\n");
  std::vector<std::string> names = s.names("out");
  ASSERT_EQ(names.size(), 2u);
  for (const std::string& name : names) {
    EXPECT_TRUE(name.ends_with(".txt") || name.ends_with(".ta1")) << name;
    EXPECT_FALSE(readFile(s / ("out/" + name)).empty()) << name;
  }
}

// A file that cannot be validated to its end is reported in the job log's
// words; the other files are still validated.
TEST(Validate, CriticalErrorsAreReportedAndTheRunGoesOn) {
  Scratch s;
  testsupport::writeFile(s / "short.x12", "ISA*00*short");
  testsupport::writeFile(s / "notx12.txt", std::string(200, 'x'));
  s.copy(kClean, "clean.x12");
  auto r = s.run({"validate", "short.x12", "notx12.txt", "clean.x12"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err,
            "vemoedi: short.x12: Failed detect EDI separators. File is too short.\n"
            "vemoedi: notx12.txt: File does not start with ISA.\n"
            "Successful files: 1, failed files: 2, total errors: 0\n");
  EXPECT_EQ(r.out, "---->\nValidation Results: 0 errors. Input: clean\n\nNo errors.\n<----\n");
}

// The outputs of one run, by extension; acknowledgments with their dates and
// times (ISA09, ISA10, GS04, GS05) blanked, since the runs differ in them.
std::map<std::string, std::string> outputsByKind(const Scratch& s, const std::string& folder) {
  std::map<std::string, std::string> out;
  for (const std::string& name : s.names(folder)) {
    std::string text = readFile(s / (folder + "/" + name));
    text = std::regex_replace(text, std::regex(R"(^(ISA(\*[^*]*){8})\*\d{6}\*\d{4})"), "$1*D*T");
    text = std::regex_replace(text, std::regex(R"(([~\n]GS(\*[^*]*){3})\*\d{8}\*\d{4})"), "$1*D*T");
    out[name.substr(name.rfind('.') + 1)] = text;
  }
  return out;
}

// A large file of claims, some with findings, validated on one thread and
// on three: every report and acknowledgment is the same, byte for byte.
TEST(Validate, JobsChangeNothingButTheThreads) {
  auto extraElement = [](int n, std::vector<std::string>& segs) {
    if (n % 900 == 5) segs[3] += "*EXTRA";
  };
  std::string claims =
      testsupport::repeatFirstSet(readFile(sample("5010-837-lfh-2.x12")), 5 << 20, extraElement);
  std::vector<std::map<std::string, std::string>> outputs;
  std::vector<testsupport::ProgramRun> runs;
  for (const char* jobs : {"1", "3"}) {
    Scratch s;  // each with control numbers from 1
    testsupport::writeFile(s / "claims.x12", claims);
    std::filesystem::create_directory(s / "out");
    runs.push_back(s.run({"validate", "--format", "txt,csv,html", "--ack", "997,999,ta1", "--out",
                          "out", "--jobs", jobs, "claims.x12"}));
    outputs.push_back(outputsByKind(s, "out"));
  }
  EXPECT_EQ(runs[0].exitCode, 1);
  EXPECT_EQ(runs[0].err, "Successful files: 0, failed files: 1, total errors: 18\n");
  EXPECT_EQ(runs[1].exitCode, runs[0].exitCode);
  EXPECT_EQ(runs[1].err, runs[0].err);
  ASSERT_EQ(outputs[0].size(), 6u);
  for (const auto& [kind, text] : outputs[0]) {
    EXPECT_EQ(outputs[1][kind], text) << kind;
  }
  EXPECT_NE(outputs[0]["997"].find("AK9*P*"), std::string::npos);

  Scratch s;
  for (const char* jobs : {"0", "-2", "two", ""}) {
    auto r = s.run({"validate", "--jobs", jobs, "claims.x12"});
    EXPECT_EQ(r.exitCode, 2) << jobs;
    EXPECT_NE(r.err.find("--jobs takes a number of threads above 0"), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace vemoedi_test
