// vemoedi split over the shared samples: one line per output file, numbers
// across inputs, standard input and failures.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "fixture.h"

namespace vemoedi_test {
namespace {

using testsupport::readFile;

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The ST segments of an interchange whose segments end with "~".
int setsIn(const std::string& text) {
  int n = 0;
  std::istringstream in(text);
  for (std::string seg; std::getline(in, seg, '~');) {
    seg.erase(0, seg.find_first_not_of("\r\n"));
    if (seg.rfind("ST*", 0) == 0) ++n;
  }
  return n;
}

// Each printed line names a complete output file in the folder; their
// numbers run 1, 2, 3 ... across all inputs, and every file holds one set.
void expectOutputs(const Scratch& s, const std::vector<std::string>& printed,
                   const std::vector<std::pair<std::string, int>>& inputsAndSets) {
  std::regex form(R"((\d+)_(.+)\d{4}-\d\d-\d\d-\d\d-\d\d-\d\d_split(\..*)?)");
  size_t n = 0;
  for (const auto& [base, sets] : inputsAndSets) {
    for (int i = 0; i < sets; ++i, ++n) {
      ASSERT_LT(n, printed.size());
      std::string name = std::filesystem::path(printed[n]).filename().string();
      std::smatch m;
      ASSERT_TRUE(std::regex_match(name, m, form)) << name;
      EXPECT_EQ(m[1], std::to_string(n + 1));
      EXPECT_EQ(m[2], base);
      std::string text = readFile(std::filesystem::path(s.path()) / printed[n]);
      EXPECT_EQ(text.substr(0, 3), "ISA") << name;
      EXPECT_EQ(setsIn(text), 1) << name;
    }
  }
  EXPECT_EQ(printed.size(), n);
  EXPECT_EQ(s.names("out").size(), n);
}

TEST(Split, PrintsEachOutputAndNumbersAcrossInputs) {
  Scratch s;
  std::filesystem::create_directory(s / "out");
  s.copy("4010-850-bots-1.x12", "orders.x12");
  s.copy("4010-837+835+278-bots-1.x12", "claims.x12");
  auto r = s.run({"split", "orders.x12", "claims.x12", "--out", s / "out"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  auto printed = lines(r.out);
  for (const auto& path : printed) EXPECT_EQ(path.rfind(s / "out/", 0), 0u) << path;
  expectOutputs(s, printed, {{"orders", 4}, {"claims", 12}});
  // The inputs stay as they were.
  EXPECT_EQ(readFile(s / "orders.x12"), readFile(sample("4010-850-bots-1.x12")));
}

TEST(Split, StandardInputByPipe) {
  Scratch s;
  std::filesystem::create_directory(s / "out");
  auto r = s.run({"split", "--out=out", "-"}, readFile(sample("4010-850-bots-1.x12")));
  EXPECT_EQ(r.exitCode, 0) << r.err;
  expectOutputs(s, lines(r.out), {{"stdin", 4}});
}

// A file that fails is reported with the split task's message; its complete
// outputs stay, and the next file is split.
TEST(Split, FailureIsReportedAndTheNextFileSplit) {
  Scratch s;
  std::filesystem::create_directory(s / "out");
  const std::string isa =
      "ISA*00*          *00*          *ZZ*SENDER         *ZZ*RECEIVER       *240314*1504*U*"
      "00401*000000101*0*P*>~\n";
  const std::string set = "ST*850*0001~\nBEG*00*SA*1**20240314~\nSE*3*0001~\n";
  const std::string gs = "GS*PO*S*R*20240314*1504*1*X*004010~\n";
  const std::string trailers = "GE*2*1~\nIEA*1*000000101~\n";
  // The first set is whole; then N1 comes where an ST belongs.
  testsupport::writeFile(s / "bad.x12", isa + gs + set + "N1*ST*X~\n" + set + trailers);
  testsupport::writeFile(s / "good.x12", isa + gs + set + trailers);
  auto r = s.run({"split", "--out", "out", "bad.x12", "good.x12"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "vemoedi: bad.x12: x12split: \"N1\" segment before expected ST\n");
  expectOutputs(s, lines(r.out), {{"bad", 1}, {"good", 1}});
}

}  // namespace
}  // namespace vemoedi_test
