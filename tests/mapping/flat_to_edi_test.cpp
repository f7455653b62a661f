/*
 * Runs flat input, CSV or XML, through small maps held as text and compares the X12 output byte
 * for byte. A test joins a header line from header() to item lines, has mapFrom turn the text into
 * a map, and hands map and input to translate, whose result carries both the output and the error.
 * The two are checked side by side because a translation that fails part way can still have
 * written segments.
 */
#include <gtest/gtest.h>

#include "translate.h"

namespace {

using maptest::mapFrom;
using maptest::translate;

// The trailing comma supplies the empty thirteenth field that a map header must have. With crlf
// set to "crlf" a CR LF follows each segment terminator, and an empty string leaves it out; segm
// is the terminator itself, where "lf" stands for a line feed.
std::string header(const std::string& format, const std::string& crlf = "crlf",
                   const std::string& segm = "~") {
  return "u,out,output,X12," + format + ",004010,850,false," + crlf + "," + segm + ",*,:,\n";
}

// HDR records feed BEG (BEG01, BEG03, BEG05); DTL records feed PO1.
const std::string kItems =
    "10,S,BEG,BEG,,0,-1,[HDR]\n\"    11\",E,,BEG01,,0,,[Purpose]\n\"    12\",E,,BEG02,,0,,\n"
    "\"    13\",E,,BEG03,,0,,[PO Number]\n\"    14\",E,,BEG04,,0,,\n\"    "
    "15\",E,,BEG05,,0,,[Date]\n"
    "20,S,PO1,PO1,,0,-1,[DTL]\n\"    21\",E,,PO102,,0,,[Qty]\n\"    22\",E,,PO103,,0,,[Unit]\n";

TEST(FlatToEDI, ElementsKeepTheirPlacesAndTrailingOnesGo) {
  auto m = mapFrom(header("csv") + kItems);
  // BEG02 and BEG04 have no mapped name, so they stay empty but hold their place between
  // separators. In the second record BEG05 is empty, and it goes together with BEG04 before it,
  // which ends the segment at PO9.
  auto t = translate(m, "HDR,00,PO123,20240101\nHDR,,PO9,\n");
  ASSERT_FALSE(t.err) << t.err.text();
  EXPECT_EQ(t.out, "BEG*00**PO123**20240101~\r\nBEG***PO9~\r\n");
}

TEST(FlatToEDI, RecordsByPositionExtraFieldsIgnored) {
  auto m = mapFrom(header("csv", "", "lf") + kItems);
  // DTL maps two elements, so the third value is dropped. No segment is mapped to XXX, and that
  // record passes without output or error.
  auto t = translate(m, "DTL,5,EA,extra\nXXX,1,2\nDTL, 7 ,CS\n");
  ASSERT_FALSE(t.err) << t.err.text();
  EXPECT_EQ(t.out, "PO1*5*EA\nPO1* 7 *CS\n");  // blanks kept from delimited text
}

TEST(FlatToEDI, LineFeedTerminatorWithCrlf) {
  auto m = mapFrom(header("csv", "crlf", "lf") + kItems);
  // The two settings add up: the line feed ends the segment and the CR LF comes after it.
  auto t = translate(m, "DTL,5,EA\n");
  EXPECT_EQ(t.out, "PO1*5*EA\n\r\n");
}

TEST(FlatToEDI, XMLFieldsByNameTrimmed) {
  auto m = mapFrom(header("xml", "") + kItems);
  // The map's order decides the output, not the order of the tags: PONumber comes first here yet
  // lands in BEG03. The tag also matches the mapped name "PO Number", which has a blank in it.
  auto t = translate(m,
                     "<orders><HDR><PONumber> PO77 </PONumber><Purpose>00</Purpose></HDR>"
                     "<DTL><Unit>EA</Unit><Qty>3</Qty></DTL></orders>");
  ASSERT_FALSE(t.err) << t.err.text();
  EXPECT_EQ(t.out, "BEG*00**PO77~PO1*3*EA~");
}

// Files from some editors begin with a byte-order mark: it is no part of
// the first record's name, nor of the output.
TEST(FlatToEDI, AByteOrderMarkBeforeTheInputIsSkipped) {
  const std::string bom = "\xEF\xBB\xBF";
  auto csv = mapFrom(header("csv", "") + kItems);
  auto t = translate(csv, bom + "DTL,5,EA\n");
  ASSERT_FALSE(t.err) << t.err.text();
  EXPECT_EQ(t.out, "PO1*5*EA~");
  auto xml = mapFrom(header("xml", "") + kItems);
  t = translate(xml, bom + "<?xml version=\"1.0\"?><a><DTL><Qty>3</Qty></DTL></a>");
  ASSERT_FALSE(t.err) << t.err.text();
  EXPECT_EQ(t.out, "PO1*3~");
}

TEST(FlatToEDI, RecordsBeforeASyntaxErrorAreWritten) {
  auto m = mapFrom(header("csv", "") + kItems);
  // Column 5 is the opening quote of the second record. The first record was complete by then, so
  // its segment stays in the output.
  auto t = translate(m, "DTL,5,EA\nDTL,\"6,EA\n");
  EXPECT_EQ(t.err.text(), "parser: parse error on line 2, column 5: quoted field not closed");
  EXPECT_EQ(t.out, "PO1*5*EA~");
  m = mapFrom(header("xml", "") + kItems);
  t = translate(m, "<a><DTL><Qty>1</Qty></DTL><DTL><Qty>2</Qty></a>");
  EXPECT_EQ(t.err.text().rfind("XML syntax error on line 1", 0), 0u) << t.err.text();
  EXPECT_EQ(t.out, "");  // the whole document is read before its first record
  // An entity declared in the document's own DOCTYPE ends in an error, not in expanded text.
  t = translate(m, "<!DOCTYPE a [<!ENTITY e \"x\">]><a><DTL><Qty>&e;</Qty></DTL></a>");
  EXPECT_FALSE(t.err.ok());
  EXPECT_EQ(t.out, "");
}

TEST(FlatToEDI, CompositesAndConstants) {
  auto m = mapFrom(header("csv", "") +
                   "10,S,REF,REF,,0,-1,[R]\n\"    11\",E,ZZ,REF01,,0,,\n\"    12\",U,,C1,,0,,[a]\n"
                   "\"    13\",U,,C2,,0,,[b]\n\"    14\",U,,C3,,0,,[c]\n");
  // ZZ is a constant from the map and takes no field of the input. The empty C1 keeps its place,
  // giving ":B", while the empty C3 at the end goes; in the next input only C1 has a value, so no
  // colon is written.
  auto t = translate(m, "R,,B,\n");
  ASSERT_FALSE(t.err) << t.err.text();
  EXPECT_EQ(t.out, "REF*ZZ*:B~");
  t = translate(m, "R,A,,\n");
  EXPECT_EQ(t.out, "REF*ZZ*A~");
}

TEST(FlatToEDI, SegmentWithOnlyItsOwnValueIsNotWritten) {
  auto m = mapFrom(header("csv", "") + "10,S,BEG,BEG,,0,-1,[HDR]\n\"    11\",E,,BEG01,,0,,\n");
  auto t = translate(m, "HDR\n");
  ASSERT_FALSE(t.err) << t.err.text();
  EXPECT_EQ(t.out, "");
}

TEST(FlatToEDI, EnvelopeCountsAndControlNumbers) {
  auto m = mapFrom(header("csv", "") +
                   "1,S,ST,ST,,0,-1,[ST]\n\"    2\",E,850,ST01,,0,,\n\"    "
                   "3\",E,,ST02,ST_Control_Number,0,,[ctl]\n"
                   "4,S,BEG,BEG,,0,,\n\"    5\",E,,BEG01,,0,,[p]\n"
                   "6,S,REF,REF,,0,,\n\"    7\",E,,REF01,,0,,[r]\n"
                   "8,S,SE,SE,,0,,\n\"    9\",E,,SE01,SE_Count,0,,[n]\n\"    "
                   "10\",E,,SE02,ST_Control_Number,0,,[c2]\n");
  // BEG, REF and SE belong to the loop ST starts, so one record feeds all four segments, its
  // values going in turn to the elements with a mapped name. The zeros are replaced by the
  // scripts: SE_Count gives 4 for ST, BEG, REF and SE, and starts afresh in the second set, whose
  // control number is one higher.
  auto t = translate(m, "ST,0,00,X,0,0\nST,0,00,Y,0,0\n");
  ASSERT_FALSE(t.err) << t.err.text();
  EXPECT_EQ(t.out,
            "ST*850*100000001~BEG*00~REF*X~SE*4*100000001~"
            "ST*850*100000002~BEG*00~REF*Y~SE*4*100000002~");
}

TEST(FlatToEDI, MapsThatCannotRunAreRefused) {
  auto m = mapFrom(header("odbc", "") + kItems);
  EXPECT_EQ(translate(m, "HDR,1\n").err.text(),
            "map: FlatFormat \"odbc\" has no reader for flat input: use csv or xml");
  m = mapFrom(header("json", "") + kItems);
  EXPECT_EQ(translate(m, "HDR,1\n").err.text(), "map: unexpected value in FlatFormat: \"json\"");
  m = mapFrom(header("csv", "") + "\"    11\",E,,BEG01,,0,,\n10,S,BEG,BEG,,0,-1,[HDR]\n");
  EXPECT_EQ(translate(m, "HDR,1\n").err.text(),
            "map, line 2: item 11 \"BEG01\" is the first item but not a segment: a map for EDI "
            "output must begin with a segment");
}

}  // namespace
