/*
 * Checks that quoted puts text in double quotes and escapes what would not print, while printable
 * UTF-8 passes unchanged.
 */
#include "base/quote.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

TEST(Quoted, EscapesWhatIsNotPrintable) {
  // Pairs of input and wanted text. The control bytes carry a length of 3, as a plain literal
  // would end at its leading zero byte.
  const std::pair<std::string, std::string> cases[] = {
      {"", R"("")"},
      {"C:\\maps\\m1", R"("C:\\maps\\m1")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"a\nb\tc\rd", R"("a\nb\tc\rd")"},
      {std::string("\x00\x01\x7f", 3), R"("\x00\x01\x7f")"},
      {"caf\xc3\xa9 \xe2\x82\xac", "\"caf\xc3\xa9 \xe2\x82\xac\""},
      {"\xff", R"("\xff")"},
      {"\xc2\xa0", R"("\u00a0")"},
      {"\xe2\x80\xa8", R"("\u2028")"},
      {"\xf3\xb0\x80\x80", R"("\U000f0000")"},
      {"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(base::quoted(in), want) << in;
}

}  // namespace
