/*
 * Checks path handling on literal strings, with no file system behind it: cleaning drops empty and
 * "." parts and lets ".." cancel the name before it, and joining returns a path that is already
 * clean.
 */
#include "fsglob/path.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

TEST(Path, CleanAndJoin) {
  const std::pair<const char*, const char*> clean[] = {
      {"", "."},          {"/", "/"},      {"a/b/", "a/b"},      {"a//b", "a/b"},
      {"./a/./b", "a/b"}, {"a/../b", "b"}, {"../a", "../a"},     {"/../a", "/a"},
      {"a/b/../..", "."}, {"/in/", "/in"}, {"a/../../b", "../b"}};
  for (auto [in, want] : clean) EXPECT_EQ(fsglob::Clean(in), want) << in;

  EXPECT_EQ(fsglob::Join("/in/", "*.edi"), "/in/*.edi");
  EXPECT_EQ(fsglob::Join("in", "sub/x"), "in/sub/x");
  EXPECT_EQ(fsglob::Join(".", "x"), "x");
  // An empty side adds no separator, and the trailing slash is cleaned away.
  EXPECT_EQ(fsglob::Join("", "x/"), "x");
  EXPECT_EQ(fsglob::Join("in", ""), "in");
  EXPECT_EQ(fsglob::Join("", ""), "");
  EXPECT_EQ(fsglob::Base("/in/a.edi"), "a.edi");
  EXPECT_EQ(fsglob::Base("a.edi"), "a.edi");
  EXPECT_EQ(fsglob::Dir("/in/a.edi"), "/in");
  EXPECT_EQ(fsglob::Dir("/a.edi"), "/");
  EXPECT_EQ(fsglob::Dir("a.edi"), ".");
  EXPECT_EQ(fsglob::Dir("in/sub/a.edi"), "in/sub");
}

}  // namespace
