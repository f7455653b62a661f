// The human-readable reports, byte for byte, from hand-made findings.
#include <gtest/gtest.h>

#include <sstream>

#include "validout/reportformat.h"

namespace valid {
namespace {

// The reports print these texts as the error type, looked up by a finding's ErrCode.
const std::map<std::string, std::string> kDescriptions = {{"EE", "Envelope error"},
                                                          {"EL", "Element length incorrect"}};

// Fills the fields that all the expected texts share; tests set Value, Expected and Trace
// themselves where they need them.
ReportItem finding(std::string segm, std::string code, std::string msg) {
  ReportItem item;
  item.ErrCode = std::move(code);
  item.IsaControl = "000000001";
  item.GsControl = "1";
  item.StControl = "0001";
  item.SegmId = std::move(segm);
  item.Msg = std::move(msg);
  // Built from the item's fields because segm and code have been moved from by now. PO1 with EL
  // gives PO1_EL_/PO1.
  item.UniqueId = item.SegmId + "_" + item.ErrCode + "_/PO1";
  item.SegmIndex = 5;
  return item;
}

// Takes any of the three report writers and returns its whole output as one string, so that a test
// can compare every byte.
template <typename Writer>
std::string render(Writer write, std::string_view base, const std::vector<ReportItem>& items,
                   bool trace) {
  std::ostringstream out;
  write(out, ReportInput{base, items, kDescriptions, trace});
  return out.str();
}

TEST(TextReport, NoFindings) {
  EXPECT_EQ(render(writeTextReport, "orders", {}, true),
            "---->\nValidation Results: 0 errors. Input: orders\n\nNo errors.\n<----\n");
}

TEST(TextReport, FindingsWithTraceEndInAnEmptyLine) {
  ReportItem a = finding("PO1", "EL", "Element PO102 is too long");
  a.Value = "12345678901234567";
  // Several expected values are printed in brackets with a space between them: [1 15].
  a.Expected = {"1", "15"};
  a.Trace = {"ST*850*0001", "PO1*1*12345678901234567"};
  // Left without Value, Expected and Trace to pin the empty forms: the value label keeps its
  // trailing space, the brackets are empty and the trace heading has no lines under it.
  ReportItem b = finding("N1", "EE", "Something");
  EXPECT_EQ(render(writeTextReport, "orders", {a, b}, true),
            "---->\n"
            "Validation Results: 2 errors. Input: orders\n"
            "\n"
            "Error Number: 1\n"
            "ISA control number: 000000001\n"
            "GS control number: 1\n"
            "ST control number: 0001\n"
            "Segment with error: PO1\n"
            "Message: Element PO102 is too long\n"
            "Error type: Element length incorrect\n"
            "Value: 12345678901234567\n"
            "Expected value: [1 15]\n"
            "Error unique id: PO1_EL_/PO1\n"
            "Segment index: 5\n"
            "__Error Trace:\n"
            "ST*850*0001\n"
            "PO1*1*12345678901234567\n"
            "\n"
            "Error Number: 2\n"
            "ISA control number: 000000001\n"
            "GS control number: 1\n"
            "ST control number: 0001\n"
            "Segment with error: N1\n"
            "Message: Something\n"
            "Error type: Envelope error\n"
            "Value: \n"
            "Expected value: []\n"
            "Error unique id: N1_EE_/PO1\n"
            "Segment index: 5\n"
            "__Error Trace:\n"
            "\n"
            "<----\n");
}

TEST(TextReport, OneFindingIsSingularAndTraceOffHasNoTraceLines) {
  // A count of 1 selects "error" instead of "errors".
  std::string text = render(writeTextReport, "inv", {finding("N1", "EE", "m")}, false);
  EXPECT_NE(text.find("Validation Results: 1 error. Input: inv\n"), std::string::npos);
  EXPECT_EQ(text.find("__Error Trace:"), std::string::npos);
  // The empty line that closes a finding stays even when the trace is off.
  EXPECT_NE(text.find("Segment index: 5\n\n<----\n"), std::string::npos);
}

TEST(CsvReport, LinesQuotedAndTraceJoined) {
  // Quotes inside a field are doubled, so this message becomes "too ""long""" in the line.
  ReportItem a = finding("PO1", "EL", "too \"long\"");
  // The comma must stay inside the quoted field and not start a new column.
  a.Value = "x,y";
  a.Trace = {"ST*850*0001", "PO1*1"};
  EXPECT_EQ(render(writeCsvReport, "orders", {a}, true),
            "\"orders\",\"000000001\",\"1\",\"0001\",\"PO1\",\"too \"\"long\"\"\","
            "\"Element length incorrect\",\"x,y\",\"5\",\"ST*850*0001|PO1*1\"\n");
  // With the trace off the tenth field is still written, as an empty pair of quotes, so the number
  // of columns does not change.
  EXPECT_EQ(render(writeCsvReport, "orders", {a}, false),
            "\"orders\",\"000000001\",\"1\",\"0001\",\"PO1\",\"too \"\"long\"\"\","
            "\"Element length incorrect\",\"x,y\",\"5\",\"\"\n");
  // No findings means no output at all, not even a heading line.
  EXPECT_EQ(render(writeCsvReport, "orders", {}, true), "");
}

TEST(HtmlReport, NoFindings) {
  // The input name is escaped like any other text, and the report ends without a line break.
  EXPECT_EQ(render(writeHtmlReport, "a<b", {}, true),
            "<html><body>\n<p>Validation Results: <b>0</b> errors. Input: <b>a&lt;b</b></p>"
            "<br /><br />\n\n<p>No errors.</p></body></html>");
}

TEST(HtmlReport, FindingEscapedWithTraceRows) {
  // Covers the angle brackets, the ampersand and the apostrophe, which comes out as &#39;.
  ReportItem a = finding("N1", "EE", "bad <value> & 'more'");
  a.Value = "A&B";
  a.Expected = {"<x>", "y"};
  // In trace rows the two spaces become two &nbsp; so that a browser does not merge them, after an
  // indent of four. Only the last row, N1*BY*<C>, is set in the red font.
  a.Trace = {"N1*ST*A  B", "N1*BY*<C>"};
  std::string html = render(writeHtmlReport, "orders", {a}, true);
  const std::string expected =
      "<html><body>\n"
      "<p>Validation Results: <b>1</b> error. Input: <b>orders</b></p><br /><br />\n"
      "\n"
      "<table width='100' border='0' bordercolor='#DDDDDD' cellpadding='3' cellspacing='0'>\n"
      "<tr bgcolor='#3A3A3A'>\n"
      "<td width='60'><font color='#FFFFFF'><b>1</b></font></td>\n"
      "</tr>\n"
      "</table>\n"
      "<table width='100%' border='0' bordercolor='#DDDDDD' cellpadding='3' cellspacing='0'>\n"
      "<tr bgcolor='#B9D5E6'>\n"
      "<td width='30%'>ISA, GS, ST Control Number</td>\n"
      "<td width='10%'>Segment</td>\n"
      "<td width='50%'>Error Type</td>\n"
      "</tr>\n"
      "<tr>\n"
      "<td>000000001 1 0001</td>\n"
      "<td>N1</td>\n"
      "<td>Envelope error</td>\n"
      "</tr>\n"
      "<tr bgcolor='#B9D5E6'>\n"
      "<td>Error Message</td>\n"
      "<td>Data Value</td>\n"
      "<td>Expected Value</td>\n"
      "</tr>\n"
      "<tr>\n"
      "<td>bad &lt;value&gt; &amp; &#39;more&#39;</td>\n"
      "<td>A&amp;B</td>\n"
      "<td>[&lt;x&gt; y]</td>\n"
      "</tr>\n"
      "</table>\n"
      "<table width='100%' border='0' bordercolor='#DDDDDD' cellpadding='3' cellspacing='0'>\n"
      "<tr bgcolor='#B9D5E6' color='#000000'>\n"
      "<td>Segment Index : 5. Error Trace</td>\n"
      "</tr>\n"
      "<tr><td>&nbsp;&nbsp;&nbsp;&nbsp;N1*ST*A&nbsp;&nbsp;B</td></tr>\n"
      "<tr><td><font color='#BB2424'>&nbsp;&nbsp;&nbsp;&nbsp;N1*BY*&lt;C&gt;</font></td></tr>\n"
      "</table></body></html>";
  // Compared whole, so a change to a tag, an attribute or a line break in the writer has to be
  // made in the expected text as well.
  EXPECT_EQ(html, expected);
}

TEST(HtmlReport, BlocksFollowWithoutSeparatorAndTraceOffHasNoTraceTable) {
  std::string html =
      render(writeHtmlReport, "o", {finding("N1", "EE", "a"), finding("N2", "EE", "b")}, false);
  // The width '100' without a percent sign belongs to the small number table that opens a block,
  // so this match shows the second finding starting right after the first one's last table.
  EXPECT_NE(html.find("</table><table width='100' "), std::string::npos);
  EXPECT_EQ(html.find("Error Trace"), std::string::npos);
  // The closing font tag tells the second block's number apart from the total in the heading,
  // which is also a bold 2.
  EXPECT_NE(html.find("<b>2</b></font>"), std::string::npos);
}

}  // namespace
}  // namespace valid
