// A read buffer against a string given the same steps: reads in pieces that
// make it grow, a cut that keeps the tail in another buffer, a dropped
// front, and moves that keep the memory.
#include "base/readbuffer.h"

#include <gtest/gtest.h>

#include <string>

namespace base {
namespace {

// Appends `text` as a read would: into room(), counted with added().
void readInto(ReadBuffer& b, std::string_view text, size_t asked) {
  char* at = b.room(asked);
  text.copy(at, text.size());
  b.added(text.size());
}

TEST(ReadBuffer, HoldsWhatWasReadAcrossGrowth) {
  ReadBuffer b;
  std::string want;
  for (int i = 0; i < 200; ++i) {
    std::string piece(size_t(i % 37), char('a' + i % 26));
    // A read may return less than it was given room for, or nothing.
    readInto(b, piece, piece.size() + 100);
    want += piece;
    ASSERT_EQ(b.view(), want) << i;
    ASSERT_GE(b.capacity(), b.size());
  }
  // Large enough for its pages to be mapped when it grows.
  std::string large(size_t(300) << 10, 'z');
  readInto(b, large, large.size());
  want += large;
  ASSERT_EQ(b.view(), want);
  b.dropFront(5);
  EXPECT_EQ(b.view(), want.substr(5));
  b.truncate(10);
  EXPECT_EQ(b.view(), want.substr(5, 10));
  b.truncate(1000);  // never more than it held
  EXPECT_EQ(b.view(), want.substr(5, 10));
  b.dropFront(1000);
  EXPECT_TRUE(b.empty());
}

// The chunk readers' cut: the head goes out, the tail goes on in the spare
// buffer, whose memory serves again.
TEST(ReadBuffer, CutKeepsTheTailInTheSpareMemory) {
  ReadBuffer buf;
  readInto(buf, "ST*850*1~SE*2*1~ST*850*2~", 64);
  ReadBuffer spare;
  spare.reserve(256);
  const char* spareMemory = spare.data();
  spare.assign(buf.view().substr(16));
  ReadBuffer out = std::move(buf);
  out.truncate(16);
  buf = std::move(spare);
  EXPECT_EQ(out.view(), "ST*850*1~SE*2*1~");
  EXPECT_EQ(buf.view(), "ST*850*2~");
  EXPECT_EQ(buf.data(), spareMemory);
  EXPECT_TRUE(spare.empty());

  ReadBuffer swapped;
  swapped.swap(out);
  EXPECT_EQ(swapped.view(), "ST*850*1~SE*2*1~");
  EXPECT_TRUE(out.empty());
  swapped.assign("");
  EXPECT_TRUE(swapped.empty());
}

}  // namespace
}  // namespace base
