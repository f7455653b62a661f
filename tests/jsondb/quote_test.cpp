/*
 * Feeds quote() a table of byte strings and compares the quoted text: printable characters,
 * multi-byte UTF-8 included, pass unchanged, while quotes, control characters, non-printing code
 * points and bytes that are not valid UTF-8 become escapes.
 */
#include "jsondb/internal/quote.h"

#include <gtest/gtest.h>

namespace jsondb::internal {
namespace {

TEST(Quote, EscapesWhatDoesNotPrint) {
  struct Case {
    std::string in;
    std::string want;
  };
  // The case that starts with a NUL passes its length, since a plain literal would end at that
  // byte.
  const Case cases[] = {
      {"4010_850", R"("4010_850")"},
      {"", R"("")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string("\0\x1f\x7f", 3), R"("\x00\x1f\x7f")"},
      {"caf\xc3\xa9 \xf0\x9f\x98\x80", "\"caf\xc3\xa9 \xf0\x9f\x98\x80\""},
      {"\xc2\x85|\xe2\x80\xa8|\xef\xbb\xbf", R"("\u0085|\u2028|\ufeff")"},
      {"\xf3\xb0\x80\x80", R"("\U000f0000")"},
      {"\xff", R"("\xff")"},
      {"a\xc3", R"("a\xc3")"},
      {"\xc0\xaf", R"("\xc0\xaf")"},
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},
  };
  for (const Case& c : cases) EXPECT_EQ(quote(c.in), c.want) << c.want;
}

}  // namespace
}  // namespace jsondb::internal
