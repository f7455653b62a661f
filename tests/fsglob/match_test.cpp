/*
 * Checks the matching of a single name against a pattern, without any files. A table of
 * well-formed patterns runs as one parameterised test per row, which first requires that the
 * pattern is accepted and then compares the verdict. A separate test covers malformed patterns,
 * which must give an error and not a plain "no match".
 */
#include <gtest/gtest.h>

#include "fsglob/glob.h"

namespace {

struct MatchCase {
  const char* pattern;
  const char* name;
  bool match;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// MatchCase. Failing rows are then shown as "pattern ~ name" instead of raw bytes.
void PrintTo(const MatchCase& c, std::ostream* os) { *os << c.pattern << " ~ " << c.name; }

class MatchTable : public testing::TestWithParam<MatchCase> {};

TEST_P(MatchTable, AgreesWithPatternRules) {
  const MatchCase& c = GetParam();
  auto got = fsglob::match(c.pattern, c.name);
  ASSERT_TRUE(got) << got.error().text();
  EXPECT_EQ(*got, c.match) << "pattern " << c.pattern << " name " << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MatchTable,
    testing::Values(
        // literals and case
        MatchCase{"abc", "abc", true}, MatchCase{"abc", "abcd", false},
        MatchCase{"*.edi", "A.EDI", false}, MatchCase{"*.EDI", "A.EDI", true},
        MatchCase{"", "", true}, MatchCase{"", "a", false},
        // stars: any run within one path element
        MatchCase{"*", "", true}, MatchCase{"*", "anything.txt", true},
        MatchCase{"*", ".hidden", true}, MatchCase{"*", "a/b", false}, MatchCase{"a*", "a", true},
        MatchCase{"*c", "abc", true}, MatchCase{"a*b*c*d*e*/f", "axbxcxdxe/f", true},
        MatchCase{"a*b*c*d*e*/f", "axbxcxdxexxx/f", true},
        MatchCase{"a*b*c*d*e*/f", "axbxcxdxe/xxx/f", false},
        MatchCase{"a*b*c*d*e*/f", "axbxcxdxexxx/fff", false},
        MatchCase{"a*b?c*x", "abxbbxdbxebxczzx", true},
        MatchCase{"a*b?c*x", "abxbbxdbxebxczzy", false}, MatchCase{"*x", "xxx", true},
        MatchCase{"a*/b", "abc/b", true}, MatchCase{"a*/b", "a/c/b", false},
        MatchCase{"**a", "bba", true},
        // question mark: one character, never "/", a whole UTF-8 character
        MatchCase{"a?c", "abc", true}, MatchCase{"a?c", "ac", false},
        MatchCase{"a?b", "a/b", false},
        MatchCase{"a?c",
                  "a\xc3\xa9"
                  "c",
                  true},
        MatchCase{"a??c",
                  "a\xc3\xa9"
                  "c",
                  false},
        // classes, ranges, negation, escapes inside
        MatchCase{"[abc]", "b", true}, MatchCase{"[abc]", "d", false},
        MatchCase{"[a-z].edi", "q.edi", true}, MatchCase{"[a-z].edi", "Q.edi", false},
        MatchCase{"[^a-z].edi", "Q.edi", true}, MatchCase{"[^a-z].edi", "q.edi", false},
        MatchCase{"[a-bd-e]", "d", true}, MatchCase{"[a-bd-e]", "c", false},
        MatchCase{"[^ab]", "/", false}, MatchCase{"[\\]a]", "]", true},
        MatchCase{"[\\-]", "-", true}, MatchCase{"[x\\-]", "z", false},
        MatchCase{"[\xc3\xa0-\xc3\xbf]", "\xc3\xa9", true}, MatchCase{"a]b", "a]b", true},
        // backslash makes the next character literal
        MatchCase{"\\*", "*", true}, MatchCase{"\\*", "x", false}, MatchCase{"a\\?c", "a?c", true},
        MatchCase{"a\\?c", "abc", false}, MatchCase{"\\[a]", "[a]", true},
        MatchCase{"\\a", "a", true},
        // mixed
        MatchCase{"INV_??_[0-9]*.x12", "INV_AB_2024.x12", true},
        MatchCase{"INV_??_[0-9]*.x12", "INV_AB_x024.x12", false}));

// A class needs at least one member, and neither a bare "]" nor a bare "-" can be its first: both
// must be escaped, as in the table's "[\\-]" row.
TEST(Match, MalformedPatternsFailWithSentinel) {
  // Also malformed when the name would fail to match before the fault.
  for (const char* pattern : {"[", "[]", "[^]", "[a", "[a-", "[a-]", "[-a]", "[]a]", "\\", "a\\",
                              "[\\", "[a\\", "x*[", "zzz[", "*x[a-"}) {
    // With "zzz[" and the name "a" the first character already differs, yet the error is still
    // required.
    for (const char* name : {"", "a", "qqq"}) {
      auto got = fsglob::match(pattern, name);
      ASSERT_FALSE(got) << "pattern " << pattern;
      EXPECT_TRUE(got.error().is(fsglob::ErrBadPattern));
      EXPECT_EQ(got.error().text(), "syntax error in pattern");
    }
  }
}

}  // namespace
