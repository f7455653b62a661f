/*
 * Feeds XML text through the reader and compares the segments that come out, one per element in
 * the order of their start tags. A helper turns each segment into one line of text, so a whole
 * document can be compared as a list of strings. The cases cover the order of children, which text
 * becomes an element's value, the errors for bad documents and the size limits. Failing documents
 * must yield an error and no segments at all.
 */
#include "parser/flatxml.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One segment as "Index Name: label=text label=text ...".
std::vector<std::string> readXml(const std::string& text, base::Error* err = nullptr) {
  parser::StringSource src(text);
  parser::FlatXML r(src);
  std::vector<std::string> out;
  while (r.Scan()) {
    // The segment is taken by reference and turned into text before the next Scan, so nothing here
    // depends on it staying unchanged afterwards.
    const auto& s = r.Segment();
    std::string line = std::to_string(s.Index) + " " + s.Name + ":";
    for (const auto& e : s.Elems) line += " " + e.Name + "=" + e.Text;
    EXPECT_TRUE(s.Raw.empty());
    out.push_back(line);
  }
  // A caller that passes err judges the outcome itself; without it, a reader error fails the test
  // here.
  if (err)
    *err = r.Err();
  else
    EXPECT_TRUE(r.Err().ok()) << r.Err().text();
  return out;
}

TEST(FlatXML, TagTreeInStartTagOrderWithChildrenLastFirst) {
  // A segment lists its own element first, then its direct children from last to first. So record
  // gives "record= b=2 a=1", while root shows only record, because a and b are not its direct
  // children.
  auto got = readXml("<root><record><a>1</a><b>2</b></record></root>");
  EXPECT_EQ(got, (std::vector<std::string>{"0 root: root= record=", "1 record: record= b=2 a=1",
                                           "2 a: a=1", "3 b: b=2"}));
}

TEST(FlatXML, ByteOrderMarkAtTheStartIsSkipped) {
  auto got = readXml("\xEF\xBB\xBF<?xml version=\"1.0\"?><root><a>1</a></root>");
  EXPECT_EQ(got, (std::vector<std::string>{"0 root: root= a=1", "1 a: a=1"}));
}

TEST(FlatXML, TextAssignment) {
  struct Case {
    std::string name, input;
    std::vector<std::string> want;
  } cases[] = {
      // White space before the first child is the parent's value.
      {"white space counts", "<r>\n  <a>x</a>\n</r>", {"0 r: r=\n   a=x", "1 a: a=x"}},
      // Text after a closed child goes to that child when it had none.
      {"text after empty child",
       "<r><a/>tail<b>y</b></r>",
       {"0 r: r= b=y a=tail", "1 a: a=tail", "2 b: b=y"}},
      {"first text only", "<r>one<a>x</a>two</r>", {"0 r: r=one a=x", "1 a: a=x"}},
      {"entities and CDATA",
       "<r>a&amp;b<c><![CDATA[<x>]]></c></r>",
       {"0 r: r=a&b c=<x>", "1 c: c=<x>"}},
      {"comments split text", "<r>a<!--c-->b</r>", {"0 r: r=a"}},
      {"namespace prefix dropped",
       "<p:r xmlns:p=\"u\"><p:a>1</p:a></p:r>",
       {"0 r: r= a=1", "1 a: a=1"}},
      {"declaration and processing instruction",
       "<?xml version=\"1.0\" encoding=\"utf-8\"?><?pi x?><r>v</r>",
       {"0 r: r=v"}},
      {"nested levels",
       "<r><a><b>1</b></a><c/></r>",
       {"0 r: r= c= a=", "1 a: a= b=1", "2 b: b=1", "3 c: c="}},
  };
  // The case name is printed on failure, since the compared lists do not tell which input was
  // read.
  for (const Case& c : cases) EXPECT_EQ(readXml(c.input), c.want) << c.name;
}

// The line in the message is where the error was met: the wrong end tag stands on the second line,
// and the first entity declaration on the third.
TEST(FlatXML, BadDocumentsFailWithLine) {
  struct Case {
    std::string name, input, want;
  } cases[] = {
      {"mismatched tag", "<r>\n<a></b>\n</r>", "XML syntax error on line 2: mismatched tag"},
      {"empty document", "", "XML syntax error on line 1: no element found"},
      {"truncated", "<r><a>", "XML syntax error on line 1: no element found"},
      {"binary", std::string("\x01\x02\xff", 3),
       "XML syntax error on line 1: not well-formed (invalid token)"},
      {"other encoding", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r/>",
       "XML syntax error on line 1: encoding \"ISO-8859-1\" is not UTF-8"},
      {"entity expansion",
       "<?xml version=\"1.0\"?>\n<!DOCTYPE r [\n <!ENTITY a \"aaaaaaaaaa\">\n"
       " <!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">\n]>\n<r>&b;</r>",
       "XML syntax error on line 3: entity declarations are not allowed"},
  };
  for (const Case& c : cases) {
    base::Error err;
    auto got = readXml(c.input, &err);
    // Even where valid start tags come before the error, as in "<r><a>", no segment may be handed
    // out. The error has to be found before the first Scan returns true.
    EXPECT_TRUE(got.empty()) << c.name;
    EXPECT_EQ(err.text(), c.want) << c.name;
  }
}

// A document is held whole, so what one element may hold is bounded, and
// so is a token the decoder must see whole; beyond, a clear error.
TEST(FlatXML, LongTextsAndTokensAreBounded) {
  // The messages expected below spell this limit out as 16777216, which is 16 * 1024 * 1024, so a
  // change of the constant needs a change there too.
  const size_t max = parser::FlatXML::kMaxText;
  // Shared by the calls below; readXml overwrites it each time, so an earlier failure does not
  // carry over.
  base::Error err;
  auto fits = readXml("<r><a>" + std::string(max, 'v') + "</a></r>", &err);
  EXPECT_TRUE(err.ok()) << err.text();
  ASSERT_EQ(fits.size(), 2u);
  // Only the length is compared, which keeps a failure from printing 16 MiB of text. The prefix "1
  // a: a=" adds 7 bytes to the value.
  EXPECT_EQ(fits[1].size(), std::string("1 a: a=").size() + max);
  // Text no element takes (the parent has its value already) is not held.
  auto ignored = readXml("<r>v<a>w</a>" + std::string(2 * max, 'x') + "</r>", &err);
  EXPECT_TRUE(err.ok()) << err.text();
  EXPECT_EQ(ignored, (std::vector<std::string>{"0 r: r=v a=w", "1 a: a=w"}));

  // The text case is one byte over the limit, so together with the fitting text above it pins the
  // exact bound. The comment and the attribute go 1 MiB over, so they do not pin the exact byte at
  // which a token is refused.
  struct Case {
    std::string name, input, want;
  } cases[] = {
      {"element text", "<r>\n<a>" + std::string(max + 1, 'v') + "</a></r>",
       "XML syntax error on line 2: element text longer than 16777216 bytes"},
      {"comment", "<r><!--" + std::string(max + (1 << 20), 'c') + "--></r>",
       "XML syntax error on line 1: a comment, tag or processing instruction longer than "
       "16777216 bytes"},
      {"attribute", "<r a=\"" + std::string(max + (1 << 20), 'a') + "\"/>",
       "XML syntax error on line 1: a comment, tag or processing instruction longer than "
       "16777216 bytes"},
  };
  for (const Case& c : cases) {
    auto got = readXml(c.input, &err);
    EXPECT_TRUE(got.empty()) << c.name;
    EXPECT_EQ(err.text(), c.want) << c.name;
  }
  // Long tokens below the bound read; their cost is measured in bench/parser.
  auto comment = readXml("<r><!--" + std::string(max - 1024, 'c') + "-->1</r>", &err);
  EXPECT_TRUE(err.ok()) << err.text();
  EXPECT_EQ(comment, std::vector<std::string>{"0 r: r=1"});
}

}  // namespace
