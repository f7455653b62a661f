// The validation input reader against small files written for each case.
#include "valid/ediparser.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/heapuse.h"
#include "x12fixture.h"

namespace valid {
namespace {

using valid_test::isaHeader;
using valid_test::TempDir;

// Reads every segment of a file; the reader must open it.
std::vector<std::vector<std::string>> readAll(const std::string& path) {
  // NewEdiParser gives either a reader or an error. The check after it must be an EXPECT, since
  // gtest's ASSERT macros return without a value and can't be used in a function that returns one;
  // the later `if (!p)` leaves instead, with an empty list.
  auto p = NewEdiParser(path);
  EXPECT_TRUE(p) << (p ? "" : p.error().text());
  std::vector<std::vector<std::string>> out;
  if (!p) return out;
  for (;;) {
    base::Error err = p->ReadSegment();
    // The end of input comes back as an error value too, so it is sorted out before the check that
    // would report it as a failure.
    if (err.is(base::ErrEndOfInput)) break;
    EXPECT_FALSE(err) << err.text();
    // Leaving on any other error keeps a reader that fails again and again from looping for ever.
    if (err) break;
    out.push_back(p->Elements);
  }
  return out;
}

// An ISA segment is 106 characters long, so a break put in at offset 50 falls inside it. The 30
// trailing x characters take those files past the 124 bytes of the first case, which would
// otherwise be refused as too short before the line break is looked at.
TEST(EdiParser, RejectsFilesWithoutAUsableHeader) {
  std::string isa = isaHeader();
  std::string crInHeader = isa.substr(0, 50) + "\r\n" + isa.substr(50) + "GS*PO~";
  std::string lfInHeader = isa.substr(0, 50) + "\n" + isa.substr(50) + "GS*PO~";
  struct Case {
    const char* name;
    std::string content;
    const char* error;
  } cases[] = {
      {"124 bytes", std::string(124, 'A').replace(0, 3, "ISA"),
       "Failed detect EDI separators. File is too short."},
      {"empty", "", "Failed detect EDI separators. File is too short."},
      {"not ISA", "XSA" + isa.substr(3) + "GS*PO*SENDER*RECEIVER~",
       "File does not start with ISA."},
      {"CR LF inside header", crInHeader + std::string(30, 'x'),
       "File contains invalid carriage return in ISA header."},
      {"LF inside header", lfInHeader + std::string(30, 'x'),
       "File contains invalid line feed in ISA header."},
  };
  TempDir dir;
  for (const Case& c : cases) {
    auto p = NewEdiParser(dir.write("in.x12", c.content));
    // This has to stop the test on failure, as the next line reads the error, which is there only
    // when no reader was made.
    ASSERT_FALSE(p) << c.name;
    EXPECT_EQ(p.error().text(), c.error) << c.name;
  }
  auto missing = NewEdiParser(dir / "nothing.x12");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "Failed to open input file.");
}

// CrlfCount is a number of bytes, not of lines: CR LF after the header gives 2, a lone LF or a
// blank gives 1. It covers only what stands between the header and the G of GS, so later line ends
// don't change it, and with no G near it stays at 4. A last segment without its terminator is
// dropped: `ST*850` at the end of the last case gives no ID.
TEST(EdiParser, LineEndsAreCountedAfterTheHeaderAndCutBeforeEverySegment) {
  std::string isa = isaHeader();
  struct Case {
    const char* name;
    std::string content;
    int crlfCount;
    std::vector<std::string> ids;
  } cases[] = {
      {"no line ends", isa + "GS*PO*SENDER*RECEIVER~ST*850~SE*2~", 0, {"ISA", "GS", "ST", "SE"}},
      {"CR LF everywhere",
       isa + "\r\nGS*PO~\r\nST*850~\r\nSE*2~\r\n",
       2,
       {"ISA", "GS", "ST", "SE"}},
      {"LF everywhere", isa + "\nGS*PO*SENDER~\nST*850~\n", 1, {"ISA", "GS", "ST"}},
      // Only line-end bytes are cut, whatever the ISA had after it.
      {"CR LF after ISA only", isa + "\r\nGS*PO*SENDER~ST*850~", 2, {"ISA", "GS", "ST"}},
      {"blank lines between segments",
       isa + "\nGS*PO~\n\n\r\nST*850~\r\n\n",
       1,
       {"ISA", "GS", "ST"}},
      {"blank after each terminator",
       isa + " GS*PO*SENDER*RECEIVER~ ST*850~ ",
       1,
       {"ISA", "GS", "ST"}},
      {"blank after the ISA only", isa + " GS*PO*SENDER*RECEIVER~ST*850~", 1, {"ISA", "GS", "ST"}},
      {"no G within four bytes", isa + "\r\n\r\nXGS*PO*SENDER*RECEIVER~", 4, {"ISA", "XGS"}},
      {"last segment without terminator", isa + "GS*PO*SENDER~ST*850", 0, {"ISA", "GS"}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    std::string path = dir.write("in.x12", c.content);
    auto p = NewEdiParser(path);
    ASSERT_TRUE(p) << c.name;
    // The count and the three separators are checked before any ReadSegment, so they must be set
    // by opening the file.
    EXPECT_EQ(p->CrlfCount, c.crlfCount) << c.name;
    EXPECT_EQ(p->SegmSep, '~');
    EXPECT_EQ(p->ElemSep, '*');
    EXPECT_EQ(p->SubelemSep, ':');
    std::vector<std::string> ids;
    // readAll opens a second reader on the same file. Taking the first field is sound even for an
    // empty segment, which is read as one empty element.
    for (const auto& fields : readAll(path)) ids.push_back(fields[0]);
    EXPECT_EQ(ids, c.ids) << c.name;
  }
}

TEST(EdiParser, SplitsElementsAndComponents) {
  TempDir dir;
  std::string path =
      dir.write("in.x12", isaHeader() + "GS*PO*SENDER*RECEIVER~SV1*HC:99213:25**12~N1~~X**~");
  auto p = NewEdiParser(path);
  ASSERT_TRUE(p);
  ASSERT_FALSE(p->ReadSegment());
  // The segment ID is at index 0, so 16 elements make 17 entries and an index equals the element's
  // number.
  EXPECT_EQ(p->Elements.size(), 17u);
  EXPECT_TRUE(p->HasSubs(16)) << "ISA16 holds the sub-element separator";
  EXPECT_FALSE(p->HasSubs(15));

  ASSERT_FALSE(p->ReadSegment());
  EXPECT_EQ(p->Elements[0], "GS");
  ASSERT_FALSE(p->ReadSegment());
  EXPECT_EQ(p->Segment, "SV1*HC:99213:25**12");
  EXPECT_EQ(p->Elements, (std::vector<std::string>{"SV1", "HC:99213:25", "", "12"}));
  EXPECT_TRUE(p->HasSubs(1));
  EXPECT_EQ(p->Subs(1), (std::vector<std::string>{"HC", "99213", "25"}));
  EXPECT_FALSE(p->HasSubs(3));
  // An element without a sub-element separator gives no parts at all, rather than a list holding
  // the element itself.
  EXPECT_TRUE(p->Subs(3).empty());
  // An index past the last element is answered with false.
  EXPECT_FALSE(p->HasSubs(40));

  ASSERT_FALSE(p->ReadSegment());
  EXPECT_EQ(p->Elements, (std::vector<std::string>{"N1"}));
  ASSERT_FALSE(p->ReadSegment());
  EXPECT_EQ(p->Elements, (std::vector<std::string>{""})) << "a doubled terminator";
  ASSERT_FALSE(p->ReadSegment());
  EXPECT_EQ(p->Elements, (std::vector<std::string>{"X", "", ""}));
  // The empty segment counts as well: ISA, GS, SV1, N1, the empty one and X make 6.
  EXPECT_EQ(p->SegmIndex, 6);
  EXPECT_TRUE(p->ReadSegment().is(base::ErrEndOfInput));
}

TEST(EdiParser, DoubledTerminatorWithLineEndsGivesAnEmptySegment) {
  TempDir dir;
  std::string path =
      dir.write("in.x12", isaHeader() + "\r\nGS*PO*SENDER*RECEIVER~~\r\nST*850~\r\n");
  auto segments = readAll(path);
  ASSERT_EQ(segments.size(), 4u);
  // Only the gap between the two terminators becomes a segment; the line ends after the second one
  // and at the end of the file add none.
  EXPECT_EQ(segments[2], (std::vector<std::string>{""}));
  EXPECT_EQ(segments[3][0], "ST");
}

TEST(EdiParser, ReadsSegmentsLongerThanItsBuffer) {
  TempDir dir;
  std::string longText(10000, 'A');
  std::string path = dir.write("in.x12", isaHeader() + "GS*" + longText + "~MSG*B~");
  auto segments = readAll(path);
  ASSERT_EQ(segments.size(), 3u);
  EXPECT_EQ(segments[1][1], longText);
  // The short segment after the long one shows that reading goes on at the right byte.
  EXPECT_EQ(segments[2][1], "B");
}

TEST(EdiParser, ElementCountIsBounded) {
  TempDir dir;
  // 65535 separators after the X make 65536 elements, the most that is accepted. The second file
  // adds one more separator and must fail on its third read, after ISA and GS.
  std::string most = "GS~X" + std::string(65535, '*');
  auto segments = readAll(dir.write("in.x12", isaHeader() + most + "~MSG*B~"));
  ASSERT_EQ(segments.size(), 4u);
  EXPECT_EQ(segments[2].size(), 65536u);

  auto p = NewEdiParser(dir.write("in.x12", isaHeader() + most + "*~MSG*B~"));
  ASSERT_TRUE(p);
  ASSERT_FALSE(p->ReadSegment());
  ASSERT_FALSE(p->ReadSegment());
  EXPECT_EQ(p->ReadSegment().text(), "Segment has more than 65536 elements.");
}

TEST(EdiParser, LongElementsDoNotStayInMemory) {
  // Segment i has a long element at position i: the reader reuses its
  // element strings segment after segment, but none may keep a long text.
  std::string content = isaHeader() + "GS~";
  // Segment i has i separators before the long text and 200 - i after it, so each segment has 201
  // elements and only the place of the long one moves.
  for (int i = 1; i <= 200; ++i) {
    content += "X" + std::string(static_cast<size_t>(i) - 1, '*') + "*" +
               std::string(64 * 1024, 'v') + std::string(200 - static_cast<size_t>(i), '*') + "~";
  }
  TempDir dir;
  auto p = NewEdiParser(dir.write("in.x12", content));
  ASSERT_TRUE(p);
  // The baseline is taken with the reader already open, so only what reading adds is measured.
  size_t before = testsupport::heapInUse();
  int count = 0;
  while (!p->ReadSegment()) ++count;
  // ISA, GS and the 200 long segments; a smaller count would mean the reading stopped early and
  // the memory check proved little.
  ASSERT_EQ(count, 202);
  // Taking the smaller of the two values below keeps the unsigned difference at zero, instead of
  // wrapping round, when the heap has shrunk.
  size_t now = testsupport::heapInUse();
  // 12.5 MiB of long elements; one segment's worth stays as the reader's buffer.
  EXPECT_LT(now - std::min(now, before), size_t{2} << 20);
}

}  // namespace
}  // namespace valid
