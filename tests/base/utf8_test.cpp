/*
 * Checks decodeUtf8 on good and malformed bytes, and appendUtf8 by decoding its output again.
 */
#include "base/utf8.h"

#include <gtest/gtest.h>

namespace {

TEST(DecodeUtf8, SequencesAndRejects) {
  struct Case {
    std::string_view bytes;
    // Bytes used by the first sequence, 0 when the bytes are refused; "A rest" gives 1, as what
    // follows is left alone.
    size_t len;
    char32_t rune;
  };
  const Case cases[] = {
      {"A rest", 1, U'A'},
      {"\xC3\xA9", 2, U'\u00E9'},
      {"\xE2\x82\xAC!", 3, U'\u20AC'},
      {"\xF0\x9F\x98\x80", 4, U'\U0001F600'},
      {"", 0, 0},                  // nothing to decode
      {"\x80", 0, 0},              // continuation byte first
      {"\xC3", 0, 0},              // cut short
      {"\xE2\x82", 0, 0},          // cut short
      {"\xC3\x28", 0, 0},          // second byte is no continuation
      {"\xC0\xAF", 0, 0},          // overlong "/"
      {"\xE0\x80\xAF", 0, 0},      // overlong "/"
      {"\xED\xA0\x80", 0, 0},      // surrogate U+D800
      {"\xF4\x90\x80\x80", 0, 0},  // above U+10FFFF
      {"\xF8\x88\x80\x80\x80", 0, 0},
  };
  for (const Case& c : cases) {
    char32_t rune = 0;
    size_t len = base::decodeUtf8(c.bytes, rune);
    EXPECT_EQ(len, c.len) << testing::PrintToString(std::string(c.bytes));
    // After a refusal the rune is not looked at.
    if (c.len != 0) {
      EXPECT_EQ(rune, c.rune);
    }
  }
}

TEST(AppendUtf8, EncodesWhatDecodeReadsBack) {
  // Both sides of the length changes: U+07FF is the last with two bytes, U+0800 the first with
  // three and U+10000 the first with four.
  for (char32_t rune : {U'A', U'\u00E9', U'\u07FF', U'\u0800', U'\u20AC', U'\uFFFD', U'\U00010000',
                        U'\U0001F600', U'\U0010FFFF'}) {
    std::string bytes;
    base::appendUtf8(bytes, rune);
    char32_t back = 0;
    EXPECT_EQ(base::decodeUtf8(bytes, back), bytes.size());
    EXPECT_EQ(back, rune);
  }
  // Fixed bytes, since a mistake shared by both functions would pass the round trip.
  std::string euro;
  base::appendUtf8(euro, U'\u20AC');
  EXPECT_EQ(euro, "\xE2\x82\xAC");
}

}  // namespace
