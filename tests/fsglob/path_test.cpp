/*
 * Checks the path helpers on plain strings; no files are set up for them.
 */
#include "fsglob/path.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

TEST(Path, CleanAndJoin) {
  // In "a/../../b" the first ".." cancels "a" and the second has nothing left to cancel, so it
  // stays: "../b". Directly under the root it is dropped instead.
  const std::pair<const char*, const char*> clean[] = {
      {"", "."},          {"/", "/"},      {"a/b/", "a/b"},      {"a//b", "a/b"},
      {"./a/./b", "a/b"}, {"a/../b", "b"}, {"../a", "../a"},     {"/../a", "/a"},
      {"a/b/../..", "."}, {"/in/", "/in"}, {"a/../../b", "../b"}};
  for (auto [in, want] : clean) EXPECT_EQ(fsglob::clean(in), want) << in;

  EXPECT_EQ(fsglob::join("/in/", "*.edi"), "/in/*.edi");
  EXPECT_EQ(fsglob::join("in", "sub/x"), "in/sub/x");
  EXPECT_EQ(fsglob::join(".", "x"), "x");
  // An empty part adds no slash, and the joined result is cleaned.
  EXPECT_EQ(fsglob::join("", "x/"), "x");
  EXPECT_EQ(fsglob::join("in", ""), "in");
  EXPECT_EQ(fsglob::join("", ""), "");
  EXPECT_EQ(fsglob::base("/in/a.edi"), "a.edi");
  EXPECT_EQ(fsglob::base("a.edi"), "a.edi");
  EXPECT_EQ(fsglob::Dir("/in/a.edi"), "/in");
  EXPECT_EQ(fsglob::Dir("/a.edi"), "/");
  EXPECT_EQ(fsglob::Dir("a.edi"), ".");
  EXPECT_EQ(fsglob::Dir("in/sub/a.edi"), "in/sub");
}

}  // namespace
