/*
 * Runs ordered tables of segment positions through a LoopStack and compares the path it gives for
 * each one. The stack carries the open loops from row to row, so an expected path depends on the
 * rows above it and their order matters. A loopStart of 1 opens a loop at the row's level, while 0
 * places a plain segment inside the loops still open there.
 */
#include "validstd/loopstack.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace validstd {
namespace {

struct Position {
  const char* id;
  int level;
  int loopStart;
  const char* path;
};

void expectPaths(const std::vector<Position>& positions) {
  LoopStack stack;
  for (const Position& p : positions) {
    Segment s;
    s.SegmID = p.id;
    s.Level = p.level;
    s.LoopStart = p.loopStart;
    EXPECT_EQ(stack.pathOf(s), p.path) << p.id << " level " << p.level;
  }
}

TEST(LoopStack, LoopsAndTopLevelSegments) {
  expectPaths({
      {"ST", 0, 0, "/ST"},
      {"BEG", 0, 0, "/BEG"},
      {"N1", 1, 1, "/N1"},
      {"N3", 1, 0, "/N1/N3"},
      {"PO1", 1, 1, "/PO1"},
      {"PID", 2, 1, "/PO1/PID"},
      {"PO4", 1, 0, "/PO1/PO4"},
      {"CTT", 0, 0, "/CTT"},
      {"SE", 0, 0, "/SE"},
  });
}

TEST(LoopStack, LeavingSeveralLevelsAtOnce) {
  // The second HL, at level 1, replaces the open HL, NM1 and REF loops together; CTT at level 0
  // later leaves no loop in the path.
  expectPaths({
      {"ST", 0, 0, "/ST"},
      {"HL", 1, 1, "/HL"},
      {"NM1", 2, 1, "/HL/NM1"},
      {"REF", 3, 1, "/HL/NM1/REF"},
      {"DTP", 3, 0, "/HL/NM1/REF/DTP"},
      {"HL", 1, 1, "/HL"},
      {"NM1", 2, 1, "/HL/NM1"},
      {"N3", 2, 0, "/HL/NM1/N3"},
      {"CTT", 0, 0, "/CTT"},
      {"SE", 0, 0, "/SE"},
      {"ST", 0, 0, "/ST"},
  });
}

// A bounded loop nested in another loop keeps the enclosing loop in the paths
// of its own positions and of the positions that follow it.
TEST(LoopStack, BoundedLoopInsideALoop) {
  // LE at level 2 leaves LDT and LM but stays inside LS, while N9 opens a new loop at level 2 and
  // so takes the place of LS.
  expectPaths({
      {"ST", 0, 0, "/ST"},
      {"PO1", 1, 1, "/PO1"},
      {"PKG", 2, 1, "/PO1/PKG"},
      {"MEA", 2, 0, "/PO1/PKG/MEA"},
      {"LS", 2, 1, "/PO1/LS"},
      {"LDT", 3, 1, "/PO1/LS/LDT"},
      {"QTY", 3, 0, "/PO1/LS/LDT/QTY"},
      {"LM", 4, 1, "/PO1/LS/LDT/LM"},
      {"LQ", 4, 0, "/PO1/LS/LDT/LM/LQ"},
      {"LE", 2, 0, "/PO1/LS/LE"},
      {"N9", 2, 1, "/PO1/N9"},
      {"SLN", 2, 1, "/PO1/SLN"},
      {"CTT", 1, 1, "/CTT"},
      {"SE", 0, 0, "/SE"},
  });
}

TEST(LoopStack, BoundedLoopFollowingAPlainSegment) {
  // REF opens no loop, so LS comes directly under INS.
  expectPaths({
      {"ST", 0, 0, "/ST"},
      {"INS", 1, 1, "/INS"},
      {"REF", 1, 0, "/INS/REF"},
      {"LS", 2, 1, "/INS/LS"},
      {"LX", 3, 1, "/INS/LS/LX"},
      {"LE", 2, 0, "/INS/LS/LE"},
      {"SE", 0, 0, "/SE"},
  });
}

}  // namespace
}  // namespace validstd
