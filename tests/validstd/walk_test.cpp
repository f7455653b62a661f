/*
 * Pins down which paths Metadata::Walk offers from a position, and in which order, using small
 * handmade path lists instead of a database. Order matters because a caller that takes the first
 * matching candidate depends on it. The last test covers the path helpers on their own.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "validstd/metadata.h"

namespace validstd {
namespace {

using testing::ElementsAre;

Metadata withPaths(std::vector<std::string> paths) {
  Metadata md;
  md.XPaths = std::move(paths);
  return md;
}

// The tests address these paths by index: 3 is /N1/N3, 4 is /PO1, 5 is /PO1/PID and 8 is /SE.
const std::vector<std::string> kPurchaseOrder = {"/ST",      "/BEG",     "/N1",  "/N1/N3", "/PO1",
                                                 "/PO1/PID", "/PO1/PO4", "/CTT", "/SE"};

// A failed walk is recorded as a test failure and yields an empty list, so the caller's comparison
// can still run.
std::vector<std::string> walk(const Metadata& md, int index) {
  auto items = md.Walk(index);
  EXPECT_TRUE(items.has_value()) << items.error().text();
  return items.value_or(std::vector<std::string>{});
}

TEST(Walk, FromInsideALoopClimbsThenWrapsAround) {
  Metadata md = withPaths(kPurchaseOrder);
  // The start comes first so that a segment can repeat, then its loop /N1, then the later
  // top-level paths. The list then wraps to /ST and stops after /BEG, as /N1 was already offered.
  EXPECT_THAT(walk(md, 3), ElementsAre("/N1/N3", "/N1", "/PO1", "/CTT", "/SE", "/ST", "/BEG"));
  EXPECT_THAT(walk(md, 5),
              ElementsAre("/PO1/PID", "/PO1/PO4", "/PO1", "/CTT", "/SE", "/ST", "/BEG", "/N1"));
}

TEST(Walk, FromALoopStartOffersItsChildrenFirst) {
  Metadata md = withPaths(kPurchaseOrder);
  // The result equals that of index 5: the children come before the loop's own path.
  EXPECT_THAT(walk(md, 4),
              ElementsAre("/PO1/PID", "/PO1/PO4", "/PO1", "/CTT", "/SE", "/ST", "/BEG", "/N1"));
  EXPECT_THAT(walk(md, 8), ElementsAre("/SE", "/ST", "/BEG", "/N1", "/PO1", "/CTT"));
}

TEST(Walk, NestedLoopTakesDirectChildrenOnly) {
  Metadata md = withPaths({"/ST", "/A", "/A/B", "/A/B/C", "/A/D", "/SE"});
  std::vector<std::string> items;
  md.WalkNestedLoop(1, items);
  // /A/B/C is left out because its parent is /A/B, not /A.
  EXPECT_THAT(items, ElementsAre("/A/B", "/A/D"));
}

TEST(Walk, SiblingsAtIndex999AndLaterOnlyComeFromTheWrapAround) {
  std::vector<std::string> paths;
  for (int i = 0; i <= 1000; ++i) paths.push_back("/X" + std::to_string(i));
  Metadata md = withPaths(paths);
  std::vector<std::string> fromStart = walk(md, 0);
  // From index 0 the forward pass ends at /X998, and there is nothing before the start to wrap to,
  // so /X999 and /X1000 are not offered.
  ASSERT_EQ(fromStart.size(), 999u);
  EXPECT_EQ(fromStart.back(), "/X998");
  std::vector<std::string> fromEnd = walk(md, 1000);
  ASSERT_EQ(fromEnd.size(), 1000u);
  EXPECT_EQ(fromEnd.back(), "/X999");
}

TEST(Walk, PathWithoutSlashStopsAtTheClimbBound) {
  // parentPath returns a path without a slash unchanged, so climbing from BAD never reaches the
  // empty top level.
  Metadata md = withPaths({"/ST", "BAD", "/SE"});
  testing::internal::CaptureStdout();
  auto items = md.Walk(1);
  // Ends the capture before the assertions, which may leave the test early.
  std::string out = testing::internal::GetCapturedStdout();
  ASSERT_FALSE(items.has_value());
  EXPECT_EQ(items.error().text(), "Failed infinite loop");
  EXPECT_EQ(out, "Walk protected from infinite loops: 100000\n");
}

TEST(Walk, IndexOutsideThePathListGivesNoCandidates) {
  Metadata md = withPaths(kPurchaseOrder);
  // A bad index is a successful walk with no candidates, not an error; 9 is one past the last
  // path.
  EXPECT_THAT(walk(md, -1), testing::IsEmpty());
  EXPECT_THAT(walk(md, 9), testing::IsEmpty());
}

TEST(Paths, FindIndexParentAndSameParent) {
  Metadata md = withPaths({"/ST", "/REF", "/N1", "/REF", "/SE"});
  EXPECT_EQ(md.FindXPathIndex("/REF"), 1);
  EXPECT_EQ(md.FindXPathIndex("/N1/REF"), -1);

  struct Case {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"/N1/N3", "/N1/N4", true},      {"/N1", "/PO1", true}, {"/N1/N3", "/N1", false},
      {"/PO1/N1/N3", "/N1/N3", false}, {"ABC", "ABC", true},  {"ABC", "/ABC", false},
  };
  // Paths match when their parents are equal text: /N1 and /PO1 share the empty parent, while ABC
  // is its own parent and so differs from /ABC.
  for (const Case& c : cases) EXPECT_EQ(IsSameParent(c.a, c.b), c.same) << c.a << " " << c.b;
  EXPECT_EQ(parentPath("/PO1/PID"), "/PO1");
  EXPECT_EQ(parentPath("/PO1"), "");
  EXPECT_EQ(parentPath("PO1"), "PO1");
}

}  // namespace
}  // namespace validstd
