// The control-number file that the acknowledgments and the mapper share:
// its two layouts, missing members, damaged files and the wrap-around.
#include "base/controlnumbers.h"

#include <gtest/gtest.h>

#include "support/tempdir.h"

namespace {

using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

// The names stand in the order of the three counters, and the flag chooses between one compact
// line and indented output. The two layouts differ in the case of their names, so a file written
// with one is not understood by the other.
const base::ControlNumberFile::Layout kCompact{{"IsaControl", "GsControl", "StControl"}, false};
const base::ControlNumberFile::Layout kIndented{{"ISAControl", "GSControl", "STControl"}, true};

TEST(ControlNumberFile, WritesEachLayoutAndReadsItBack) {
  TempDir dir;
  base::ControlNumberFile compact(dir / "a.json", kCompact);
  // 100000000 is the largest value a file may hold, so this also tests the upper end of the range.
  ASSERT_FALSE(compact.write({3, 2, 100000000}));
  EXPECT_EQ(readFile(dir / "a.json"),
            "{\"IsaControl\":3,\"GsControl\":2,\"StControl\":100000000}\n");
  EXPECT_EQ(*compact.read(), (base::ControlCounters{3, 2, 100000000}));

  base::ControlNumberFile indented(dir / "b.json", kIndented);
  ASSERT_FALSE(indented.write({2, 1, 1}));
  EXPECT_EQ(readFile(dir / "b.json"),
            "{\n    \"ISAControl\": 2,\n    \"GSControl\": 1,\n    \"STControl\": 1\n}\n");
  EXPECT_EQ(*indented.read(), (base::ControlCounters{2, 1, 1}));
}

TEST(ControlNumberFile, MissingFilesAndMembersStartAtOne) {
  TempDir dir;
  base::ControlNumberFile file(dir / "n.json", kIndented);
  EXPECT_EQ(*file.read(), (base::ControlCounters{1, 1, 1}));
  // Names match by exact case: isacontrol is ignored like any unknown member, so the first counter
  // stays at 1 while GSControl gives 7.
  writeFile(dir / "n.json", R"({"GSControl": 7, "Other": "x", "isacontrol": 9})");
  EXPECT_EQ(*file.read(), (base::ControlCounters{1, 7, 1}));
}

// Guessing at a damaged file would issue numbers that were issued before.
TEST(ControlNumberFile, ADamagedFileIsAnErrorNamingIt) {
  struct Case {
    const char* content;
    const char* why;
  };
  // 4294967297 is 2^32 + 1 and would turn into a valid looking 1 if it were cut to 32 bits. 1e3 is
  // refused for its notation, although its value is whole and in range.
  const Case cases[] = {
      {R"({"STControl":"3"})", R"("STControl" is "3", not a whole number from 1 to 100000000)"},
      {R"({"STControl":1.5})", R"("STControl" is 1.5, not a whole number from 1 to 100000000)"},
      {R"({"ISAControl":4294967297})",
       R"("ISAControl" is 4294967297, not a whole number from 1 to 100000000)"},
      {R"({"GSControl":0})", R"("GSControl" is 0, not a whole number from 1 to 100000000)"},
      {R"({"GSControl":-2})", R"("GSControl" is -2, not a whole number from 1 to 100000000)"},
      {R"({"GSControl":1e3})", R"("GSControl" is 1e3, not a whole number from 1 to 100000000)"},
      {R"({"GSControl":null})", R"("GSControl" is null, not a whole number from 1 to 100000000)"},
      {"[1,2,3]", "not a JSON object"},
      {"", "unexpected EOF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    TempDir dir;
    writeFile(dir / "n.json", c.content);
    auto read = base::ControlNumberFile(dir / "n.json", kIndented).read();
    ASSERT_FALSE(read);
    // The reason quotes the value just as the file has it, so 1e3 is not shown as 1000.
    EXPECT_EQ(read.error().text(),
              "control-number file " + (dir / "n.json") + " is damaged: " + c.why);
  }
}

// The text is 100000000 plus the counter, so 1 gives 100000001. A counter of 100000000 would
// change the leading digit, so wrapControlNumber sets it back to 1 and returns true. Smaller
// counters stay untouched and give false.
TEST(ControlNumberFile, NumbersKeepNineDigitsAndWrapPastEightDigitCounters) {
  EXPECT_EQ(base::controlNumberText(1), "100000001");
  EXPECT_EQ(base::controlNumberText(99999999), "199999999");
  std::int64_t counter = 99999999;
  EXPECT_FALSE(base::wrapControlNumber(counter));
  EXPECT_EQ(counter, 99999999);
  counter = 100000000;
  EXPECT_TRUE(base::wrapControlNumber(counter));
  EXPECT_EQ(counter, 1);
}

}  // namespace
