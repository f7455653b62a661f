#include "parser/reusetext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

TEST(SetText, EveryLengthOverEveryLength) {
  // Each size class of the short copy, replacing texts shorter, as long and
  // longer, in strings that fit inline and strings that do not.
  std::string source;
  for (int i = 0; i < 48; ++i) source += static_cast<char>('A' + i % 26 + (i / 26) * 6);
  for (size_t before = 0; before <= 40; ++before) {
    for (size_t after = 0; after <= 40; ++after) {
      std::string s(before, '#');
      parser::setText(s, std::string_view(source).substr(3, after));
      ASSERT_EQ(s, source.substr(3, after)) << before << " -> " << after;
      ASSERT_EQ(s.c_str()[after], '\0') << before << " -> " << after;
    }
  }
}

TEST(SetText, StorageFollowsTheText) {
  // After a long text a much shorter one gives the storage back: a reused
  // string holds at most four times its text, or the kept minimum.
  std::string big(200000, 'x');
  std::string s;
  for (size_t n : {200000, 10, 5000, 3000, 700, 2, 40000, 39000, 9000, 1, 0, 1500}) {
    parser::setText(s, std::string_view(big).substr(0, n));
    ASSERT_EQ(s.size(), n);
    EXPECT_LE(s.capacity(), std::max(parser::kKeptCapacity, 4 * n)) << n;
  }
}

}  // namespace
