// The code-set look-up of the compiled transaction plan.
#include <gtest/gtest.h>

#include <string>

#include "valid/plan.h"

namespace valid {
namespace {

validstd::Definitions definitionsOf(std::initializer_list<std::string> codes) {
  validstd::Definitions defs;
  for (const std::string& code : codes) defs.push_back({"004010", 0, "355", code, ""});
  return defs;
}

TEST(CodeSet, ShortLongAndEmptyCodes) {
  validstd::Definitions defs =
      definitionsOf({"EA", "1", "ABCDEFG", "ABCDEFGH", "A LONGER CODE", ""});
  CodeSet set(defs);
  for (const char* present : {"EA", "1", "ABCDEFG", "ABCDEFGH", "A LONGER CODE", ""}) {
    EXPECT_TRUE(set.contains(present)) << present;
  }
  // Prefixes, extensions and case variants of codes that are present.
  for (const char* absent : {"E", "EA ", "ea", "ABCDEF", "ABCDEFGHI", "A LONGER", "2"}) {
    EXPECT_FALSE(set.contains(absent)) << absent;
  }
  EXPECT_FALSE(set.contains(std::string_view("EA\0", 3)));
}

// Thousands of codes fill the table to its limit and force long probe runs.
TEST(CodeSet, LargeListFindsEveryCodeAndNothingElse) {
  validstd::Definitions defs;
  for (int i = 0; i < 5000; ++i) defs.push_back({"005010", i, "1270", std::to_string(i * 7), ""});
  CodeSet set(defs);
  for (int i = 0; i < 5000; ++i) EXPECT_TRUE(set.contains(std::to_string(i * 7))) << i;
  for (int i = 0; i < 5000; ++i) EXPECT_FALSE(set.contains(std::to_string(i * 7 + 3))) << i;
  EXPECT_EQ(&set.definitions(), &defs);
}

TEST(CodeSet, EmptyList) {
  validstd::Definitions defs;
  CodeSet set(defs);
  EXPECT_FALSE(set.contains("A"));
  EXPECT_FALSE(set.contains(""));
}

}  // namespace
}  // namespace valid
