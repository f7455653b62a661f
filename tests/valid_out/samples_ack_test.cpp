// Acknowledgments of real interchanges, valid and invalid, validated in
// turn against the 997 and 999 of the same release: they must be clean.
#include <gtest/gtest.h>

#include <filesystem>

#include "../support/tempdir.h"
#include "fixture.h"
#include "valid/validation.h"
#include "validout/driver.h"

namespace valid {
namespace {

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::TempDir;

struct Sample {
  const char* name;
  bool release5;  // a 999 exists only from release 5010 on
  int findings;
};

// Several releases and transaction sets, hierarchical ones among them, with
// and without findings in their bodies.
const Sample kSamples[] = {
    {"4010-204-gtl-1.x12", false, 0},       {"4010-810-staedi-1.x12", false, 0},
    {"4010-810-stupidedi-1.x12", false, 2}, {"4010-850-bots-6.x12", false, 3},
    {"4010-855-nodex12-1.x12", false, 1},   {"4010-856-bots-1.x12", false, 0},
    {"4030-214-edinet-1.x12", false, 0},    {"4060-856-nodex12-1.x12", false, 0},
    {"5010-270-lfh-1.x12", true, 0},        {"5010-271-lfh-1.x12", true, 0},
    {"5010-277-imsweb-1.x12", true, 0},     {"5010-834-pyx12-1.x12", true, 0},
    {"5010-835-pyx12-1.x12", true, 0},      {"5010-837-lfh-2.x12", true, 0},
};

// Validates every file of `glob` and returns the findings of the last one.
std::vector<ReportItem> validate(const std::string& glob, const std::string& formats,
                                 const std::string& outDir, bool ak2) {
  Validation v;
  v.InputGlob = glob;
  v.OutputFile = "{input}";
  v.OutputDir = outDir;
  v.Limit = 50;
  v.AK2 = v.AK3 = ak2;
  valid::SetOutputFormat(v, formats);
  valid_out_test::RecordingNotifier notifier;
  Stats stats;
  base::Error err = valid::Execute(v, notifier, stats);
  EXPECT_FALSE(err) << glob << ": " << err.text();
  return v.Items();
}

std::string describe(const std::vector<ReportItem>& items) {
  std::string out;
  for (const ReportItem& item : items) out += item.SegmId + ": " + item.Msg + "\n";
  return out;
}

TEST(SampleAcks, AcknowledgmentsValidateClean) {
  for (bool ak2 : {false, true}) {
    for (const Sample& s : kSamples) {
      SCOPED_TRACE(std::string(s.name) + (ak2 ? " with AK2/AK3" : ""));
      TempDir in, out, check;
      valid_out_test::copyFile(valid_out_test::samplePath(s.name), in.str(), "input.x12");
      auto items =
          validate(in / "input.x12", s.release5 ? "997,999,ta1" : "997,ta1", out.str(), ak2);
      ASSERT_EQ(static_cast<int>(items.size()), s.findings) << describe(items);

      std::vector<std::string> acks = {"input.997", "input.ta1"};
      if (s.release5) acks.push_back("input.999");
      for (const std::string& ack : acks) {
        SCOPED_TRACE(ack);
        std::string text = readFile(out / ack);
        ASSERT_FALSE(text.empty());
        if (ack != "input.ta1") {
          bool accepted = text.find("AK9*A*") != std::string::npos;
          EXPECT_EQ(accepted, s.findings == 0) << text;
        }
        // A TA1 alone is no transaction set; it is checked for its envelope only.
        if (ack == "input.ta1") continue;
        auto ackItems = validate(out / ack, "txt", check.str(), false);
        EXPECT_TRUE(ackItems.empty()) << text << "\n" << describe(ackItems);
      }
    }
  }
}

// An envelope finding leaves nothing for the 997 and 999 to say: neither is
// written (never an empty file); the TA1 rejects only findings on the ISA
// itself.
TEST(SampleAcks, EnvelopeFindingGivesNoAcks) {
  TempDir in, out;
  valid_out_test::copyFile(valid_out_test::samplePath("4010-850-bots-4.x12"), in.str(), "e.x12");
  auto items = validate(in / "e.x12", "997,999,ta1", out.str(), true);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].SegmId, "SE");
  EXPECT_FALSE(fs::exists(out / "e.997"));
  EXPECT_FALSE(fs::exists(out / "e.999"));
  EXPECT_NE(readFile(out / "e.ta1").find("*A*000"), std::string::npos);

  valid_out_test::copyFile(valid_out_test::samplePath("4010-204-gtl-3.x12"), in.str(), "i.x12");
  items = validate(in / "i.x12", "997,ta1", out.str(), true);
  ASSERT_FALSE(items.empty());
  EXPECT_EQ(items[0].SegmId, "ISA");
  EXPECT_FALSE(fs::exists(out / "i.997"));
  EXPECT_NE(readFile(out / "i.ta1").find("*R*024"), std::string::npos);
}

}  // namespace
}  // namespace valid
