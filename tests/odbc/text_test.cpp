// Texts that leave the layer: masked secrets and UTF-16 conversions.

#include <gtest/gtest.h>

#include "odbc/internal/utf16.h"
#include "odbc/mask.h"

namespace {

TEST(MaskSecrets, PasswordValuesOfEveryForm) {
  struct Case {
    std::string_view in, out;
  };
  const Case cases[] = {
      {"DSN=x;UID=op;PWD=s3cret;Port=1", "DSN=x;UID=op;PWD=***;Port=1"},
      {"pwd=s3cret", "pwd=***"},
      {"Password = s3 cret ;x=1", "Password = ***;x=1"},
      {"PWD={a;b}}c};UID=u", "PWD=***;UID=u"},
      {"PWD={never closed", "PWD=***"},
      {"line PWD=abc\nnext line", "line PWD=***\nnext line"},
      {"PWD=", "PWD=***"},
      // Not a setting: no "=", or part of a longer word.
      {"password authentication failed", "password authentication failed"},
      {"NEWPWD=keep;MyPassword=keep", "NEWPWD=keep;MyPassword=keep"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(odbc::maskSecrets(c.in), c.out) << c.in;
}

TEST(Utf16, RoundTripsAndBadInput) {
  const std::string text = "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
  const std::u16string units = u"A\u00E9\u20AC\U0001F600";
  EXPECT_EQ(odbc::toUtf16(text), units);
  EXPECT_EQ(odbc::fromUtf16(units), text);
  // Bytes that are not UTF-8 and lone surrogates become U+FFFD.
  EXPECT_EQ(odbc::toUtf16("a\xFF"
                          "b\xE2\x82"),
            u"a\uFFFDb\uFFFD\uFFFD");
  EXPECT_EQ(odbc::fromUtf16(std::u16string{u'x', 0xD800, u'y', 0xDC00}),
            "x\xEF\xBF\xBDy\xEF\xBF\xBD");
  // Text ends at the first zero unit.
  EXPECT_EQ(odbc::fromUtf16(std::u16string(u"ab\0cd", 5)), "ab");
}

}  // namespace
