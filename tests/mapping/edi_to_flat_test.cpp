/*
 * Translates X12 interchanges into flat records with small text maps and checks the output, the
 * warnings and the final error. Maps are put together from header(), the envelope and trailer
 * items and the items a test is about, then passed with an interchange to translate(). Segments
 * that match no item become warnings, which is why items for ISA, GS, ST and their trailers are
 * included though they map to nothing. A record is held until the next loop start or the end of
 * input, so later segments can still fill it.
 */
#include <gtest/gtest.h>

#include "mapping/edimatcher.h"
#include "mapping/flatoutput.h"
#include "translate.h"

namespace {

using maptest::interchange;
using maptest::mapFrom;
using maptest::translate;

// An item line holds the number, the kind (S segment, E element, U sub-element), the constant or
// qualifier pattern, the name, the script, Spread, the loop column and the flat name in brackets.
// In the loop column -1 starts a loop, and item numbers start one with lookups of those items.
const std::string kEnvelope = "1,S,^ISA$,ISA,,0,,\n2,S,^GS$,GS,,0,,\n3,S,^ST$,ST,,0,,\n";
const std::string kTrailer = "90,S,^SE$,SE,,0,,\n91,S,^GE$,GE,,0,,\n92,S,^IEA$,IEA,,0,,\n";

// The last field, empty here, is the separator for CSV output, and commas are used when it is left
// out. The three before it are the segment, element and component separators.
std::string header(const std::string& format) {
  return "u,orders,input,X12," + format + ",004010,850,false,,~,*,:,\n";
}

// A header loop (BEG mapped to HDR, BEG03 mapped) and a detail loop (PO1
// mapped to DTL, PO102 mapped, with a lookup of BEG03).
std::string ordersMap(const std::string& format, const std::string& poScript = "") {
  // The script is inserted as a raw CSV field, so the caller supplies any quotes it needs. Item 20
  // has 13 in its loop column, which puts the PO number in front of the quantity in detail
  // records.
  return header(format) + kEnvelope + "10,S,^BEG$,BEG,,0,-1,[HDR]\n\"    11\",E,,BEG01,,0,,\n" +
         "\"    12\",E,,BEG02,,0,,\n\"    13\",E,,BEG03,,0,,[PO Number (1)]\n" +
         "20,S,^PO1$,PO1,,0,13,[DTL]\n\"    21\",E,,PO101,,0,,\n\"    22\",E,,PO102," + poScript +
         ",0,,[Qty]\n" + kTrailer;
}

const std::string kOrder = "BEG*00*SA*PO123~\nPO1*1*5~\nPO1*2*7~\n";

TEST(EDIToFlat, HeaderAndDetailRecordsInCSV) {
  auto m = mapFrom(ordersMap("csv"));
  auto t = translate(m, interchange(kOrder));
  ASSERT_FALSE(t.err) << t.err.text();
  EXPECT_EQ(t.out, "HDR,PO123\nDTL,PO123,5\nDTL,PO123,7\n");
  EXPECT_TRUE(t.warnings.empty());
  // The sample keeps the first value the item met; the 7 of the second PO1 does not replace it.
  EXPECT_EQ(m.FindItem(22)->SampleData, "5");
}

TEST(EDIToFlat, HeaderAndDetailRecordsInXML) {
  auto m = mapFrom(ordersMap("xml"));
  auto t = translate(m, interchange("BEG*00*SA*P&<1~\nPO1*1*5~\n"));
  ASSERT_FALSE(t.err) << t.err.text();
  // Element names are the flat names without spaces and brackets, so "PO Number (1)" becomes
  // PONumber1, and a lookup column takes the name of the item it looks up. The line after the XML
  // declaration starts the CR LF endings.
  EXPECT_EQ(t.out,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<edi>\r\n"
            "<HDR>\r\n    <PONumber1>P&amp;&lt;1</PONumber1>\r\n</HDR>\r\n"
            "<DTL>\r\n    <PONumber1>P&amp;&lt;1</PONumber1>\r\n    <Qty>5</Qty>\r\n</DTL>\r\n"
            "</edi>\r\n");
}

TEST(EDIToFlat, XMLWithoutDataAndInputWithoutISA) {
  auto m = mapFrom(ordersMap("xml"));
  auto t = translate(m, std::string(200, 'x'));
  EXPECT_EQ(t.err.text(), "parser: file does not start with ISA");
  // The opening and closing tags are written even though reading fails before the first segment.
  EXPECT_EQ(t.out, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<edi>\r\n</edi>\r\n");
}

TEST(EDIToFlat, SecondLoopStartWritesTheFirstRecord) {
  auto m = mapFrom(ordersMap("csv"));
  // The second BEG matches the loop start again, which writes out the record with A. The PO1
  // lookup then finds B, the latest value.
  auto t = translate(m, interchange("BEG*00*SA*A~\nBEG*00*SA*B~\nPO1*1*5~\n"));
  ASSERT_FALSE(t.err) << t.err.text();
  EXPECT_EQ(t.out, "HDR,A\nHDR,B\nDTL,B,5\n");
}

TEST(EDIToFlat, QualifiersTellLikeSegmentsApart) {
  auto m = mapFrom(
      header("csv") + kEnvelope + "10,S,^BEG$,BEG,,0,-1,[HDR]\n" +
      "30,S,^N1$,N1 ship,,0,,\n\"    31\",E,^ST$,N101,,0,,\n\"    32\",E,,N102,,0,,[ShipTo]\n" +
      "40,S,^N1$,N1 bill,,0,,\n\"    41\",E,^BT$,N101,,0,,\n\"    42\",E,,N102,,0,,[BillTo]\n" +
      kTrailer);
  // N1*BT has the tag of item 30, but the qualifier ^ST$ on its N101 rejects it and item 40 takes
  // it. Columns follow the map, so the ship-to name comes first although it arrives last.
  auto t = translate(m, interchange("BEG*00~\nN1*BT*Bill Co~\nN1*ST*Ship Co~\n"));
  ASSERT_FALSE(t.err) << t.err.text();
  EXPECT_EQ(t.out, "HDR,Ship Co,Bill Co\n");
}

TEST(EDIToFlat, UnmatchedSegmentsAreWarnings) {
  auto m = mapFrom(ordersMap("csv"));
  std::string nine, ten;
  for (int i = 0; i < 9; ++i) nine += "ZZ*" + std::to_string(i) + "~\n";
  // Nine unmatched segments are collected and the run goes on to the end, with one summary error.
  // The tenth, in the second run, changes the error to "too many errors".
  auto t = translate(m, interchange(kOrder + nine));
  EXPECT_EQ(t.err.text(), "errors during processing");
  ASSERT_EQ(t.warnings.size(), 9u);
  EXPECT_EQ(t.warnings[0], "Segment \"ZZ*0\" does not match any items in the map");
  EXPECT_EQ(t.out, "HDR,PO123\nDTL,PO123,5\nDTL,PO123,7\n");  // written in full

  m = mapFrom(ordersMap("csv"));
  t = translate(m, interchange(kOrder + nine + "ZZ*9~\n"));
  EXPECT_EQ(t.err.text(), "too many errors");
  EXPECT_EQ(t.warnings.size(), 10u);
}

TEST(EDIToFlat, QualifierBeyondTheSegmentFailsTheTest) {
  auto m = mapFrom(
      header("csv") + kEnvelope + "10,S,^BEG$,BEG,,0,-1,[HDR]\n" +
      "30,S,^REF$,REF,,0,,\n\"    31\",E,,REF01,,0,,\n\"    32\",E,^X$,REF02,,0,,[R]\n" + kTrailer);
  // The segment has one element, while item 32 has a pattern on the second. A pattern with no
  // element to test counts as a mismatch, not as satisfied.
  auto t = translate(m, interchange("BEG*00~\nREF*ZZ~\n"));
  ASSERT_EQ(t.warnings.size(), 1u);
  EXPECT_EQ(t.warnings[0], "Segment \"REF*ZZ\" does not match any items in the map");
}

TEST(EDIToFlat, ComponentsGoToSubElementItems) {
  // PO1 with a composite as its second element: the element item PO102 is
  // skipped when it faces a component.
  auto m = mapFrom(
      header("csv") + kEnvelope + "20,S,^PO1$,PO1,,0,-1,[DTL]\n" +
      "\"    21\",E,,PO101,,0,,[Line]\n\"    22\",E,,PO102,,0,,[Qty]\n" +
      "\"    23\",U,,C1,,0,,[C1]\n\"    24\",U,,C2,,0,,[C2]\n\"    25\",E,,PO103,,0,,[Unit]\n" +
      kTrailer);
  // The composite A:B meets item 22 first, which takes none of it and leaves its column empty. A
  // and B go to items 23 and 24, and EA to item 25.
  auto t = translate(m, interchange("PO1*1*A:B*EA~\n"));
  ASSERT_FALSE(t.err) << t.err.text();
  // Elements: 1:0 "1", 2:0 "A" (Sub), 2:1 "B" (Sub), 3:0 "EA".
  EXPECT_EQ(t.out, "DTL,1,,A,B,EA\n");
}

TEST(EDIToFlat, SpreadColumnsAndFullLoops) {
  auto m = mapFrom(header("csv") + kEnvelope + "10,S,^BEG$,BEG,,0,-1,[HDR]\n" +
                   "30,S,^REF$,REF,,0,,\n\"    31\",E,,REF01,,3,,[Ref]\n" + kTrailer);
  // Spread 3 gives REF01 three columns in the one HDR record. Two REF segments fill the first two,
  // and the unused third stays as an empty column.
  auto t = translate(m, interchange("BEG*00~\nREF*A~\nREF*B~\n"));
  ASSERT_FALSE(t.err) << t.err.text();
  EXPECT_EQ(t.out, "HDR,A,B,\n");
  // With four REF segments, A, B and C take the three columns and D has none left, so it is
  // reported as a warning.
  t = translate(m, interchange("BEG*00~\nREF*A~\nREF*B~\nREF*C~\nREF*D~\n"));
  EXPECT_EQ(t.err.text(), "errors during processing");
  ASSERT_EQ(t.warnings.size(), 1u);
  EXPECT_EQ(
      t.warnings[0],
      "\"REF01\" value \"D\" can not be stored, all loop fields full, add more Spread fields or "
      "change looping");
}

TEST(EDIToFlat, LookupOnlyItemIsAlwaysFull) {
  // Item 12 has no flat name and so no column of its own to store a value. The loop column
  // -1|12|99 starts a loop and adds two lookup columns, one for item 12 and one for a number no
  // item has.
  auto m = mapFrom(header("csv") + kEnvelope + "10,S,^BEG$,BEG,,0,-1|12|99,[HDR]\n" +
                   "\"    11\",E,,BEG01,,0,,\n\"    12\",E,,BEG02,,0,,\n" + kTrailer);
  auto t = translate(m, interchange("BEG*00*SA~\n"));
  ASSERT_EQ(t.warnings.size(), 1u);
  EXPECT_EQ(
      t.warnings[0],
      "\"BEG02\" value \"SA\" can not be stored, all loop fields full, add more Spread fields or "
      "change looping");
  // The lookup column still took the value; the lookup naming no item is empty.
  EXPECT_EQ(t.out, "HDR,SA,\n");
}

TEST(EDIToFlat, ScriptsRunAndFailuresNameTheItem) {
  auto m = mapFrom(ordersMap("csv", "\"{{ .FixedZeroLeft 4 .Input }}\""));
  auto t = translate(m, interchange(kOrder));
  ASSERT_FALSE(t.err) << t.err.text();
  EXPECT_EQ(t.out, "HDR,PO123\nDTL,PO123,0005\nDTL,PO123,0007\n");
  // A failing script ends the run with an error instead of a warning. The template carries the
  // item number as its name, which is where the 22 in the message comes from.
  m = mapFrom(ordersMap("csv", "\"{{ .FixedZeroLeft -1 .Input }}\""));
  t = translate(m, interchange(kOrder));
  EXPECT_EQ(t.err.text(),
            "function failed on item 22 with error: template: 22:1:3: executing \"22\" at "
            "<.FixedZeroLeft>: error calling FixedZeroLeft: negative length -1");
}

TEST(EDIToFlat, CSVQuotingAndSeparator) {
  auto text = ordersMap("csv");
  // Sets the CSV separator in the header line, the first place in the text where these four
  // characters occur.
  text.replace(text.find(",:,\n"), 4, ",:,tab\n");
  auto m = mapFrom(text);
  auto t = translate(m, interchange("BEG*00*SA* lead\"q~\nPO1*1*5~\n"));
  ASSERT_FALSE(t.err) << t.err.text();
  // The leading space and the quote character each call for quoting, and the inner quote is
  // doubled. The plain 5 stays bare.
  EXPECT_EQ(t.out, "HDR\t\" lead\"\"q\"\nDTL\t\" lead\"\"q\"\t5\n");
}

TEST(EDIToFlat, MapsThatCannotRunAreRefusedBeforeReading) {
  struct Case {
    std::string items;
    std::string error;
  };
  const Case cases[] = {
      {"10,S,,BEG,,0,-1,[HDR]\n",
       "map, line 2: item 10 \"BEG\" has no constant: EDI input needs a segment tag pattern on "
       "every segment item"},
      {"10,S,^BEG$,BEG,,0,,[HDR]\n",
       "map, line 2: item 10 \"BEG\" is mapped before any loop start: the first mapped item must "
       "be a loop start"},
      {"10,S,^BEG$,BEG,,0,-1,[HDR]\n\"    11\",E,(,BEG01,,0,,\n",
       "invalid constant or qualifier for item \"BEG01\""},
      {"10,S,^BEG$,BEG,{{.Nope .Input}},0,-1,[HDR]\n\n\"    11\",E,,BEG01,{{ if }},0,,[A]\n",
       "map, line 4: item 11 \"BEG01\" has a script that does not parse: template: 11:1"},
      {"", "map: no items in the mapping"},
      {"10,S,^BEG$,BEG,,0,-1,[HDR]\n\"    11\",E,,BEG01,,2000000000,,[A]\n",
       "map, line 3: item 11 \"BEG01\" has Spread 2000000000: a flat record holds at most 65536 "
       "columns"},
      {"10,S,^BEG$,BEG,,0,-1|11,[HDR]\n\"    11\",E,,BEG01,,65535,,[A]\n",
       "map, line 3: item 11 \"BEG01\" has Spread 65535: a flat record holds at most 65536 "
       "columns"},
  };
  for (const Case& c : cases) {
    auto m = mapFrom(header("csv") + c.items);
    auto t = translate(m, interchange(kOrder));
    // The template's own message after its name and line is the engine's.
    EXPECT_EQ(t.err.text().substr(0, c.error.size()), c.error);
    // The refusal comes before any record is written.
    EXPECT_EQ(t.out, "");
  }
}

TEST(EDIToFlat, AByteOrderMarkBeforeTheISAIsSkipped) {
  auto m = mapFrom(ordersMap("csv"));
  auto plain = translate(m, interchange(kOrder));
  auto marked = translate(m, "\xEF\xBB\xBF" + interchange(kOrder));
  ASSERT_FALSE(marked.err) << marked.err.text();
  EXPECT_EQ(marked.out, plain.out);
  // Without this, two empty outputs would also compare equal.
  EXPECT_FALSE(plain.out.empty());
}

TEST(EDIToFlat, TruncatedInterchangeEndsWithTheReaderError) {
  auto m = mapFrom(ordersMap("csv"));
  std::string text = interchange(kOrder);
  // An ISA segment is 106 characters long, so the cut leaves little beyond it, and the reader
  // reports that it cannot settle the separators.
  auto t = translate(m, text.substr(0, 110));
  EXPECT_EQ(t.err.text(), "parser: failed detect EDI X12 separators, file is too short");
}

TEST(EDIToFlat, OtherFlatFormatsWriteNothing) {
  // The format is accepted and the translation runs to its end without an error, but no records go
  // to the output.
  auto m = mapFrom(ordersMap("odbc"));
  auto t = translate(m, interchange("BEG*00*SA*PO123~\nPO1*1*5~\n"));
  EXPECT_FALSE(t.err) << t.err.text();
  EXPECT_EQ(t.out, "");
}

}  // namespace
