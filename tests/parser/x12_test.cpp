#include "parser/x12.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "parser/x12util.h"
#include "support/heapuse.h"

namespace {

using testdata::gs;
using testdata::isa;
using testdata::readAll;
const std::string GS = gs();

TEST(X12Detect, ShortOrForeignInputFails) {
  std::string header = isa();  // 106 bytes
  struct Case {
    std::string name, input;
    const base::Error* want;
  } cases[] = {
      {"empty", "", &parser::ErrNoX12Seps},
      {"124 bytes of ISA", header.substr(0, 124), &parser::ErrNoX12Seps},
      {"125 bytes not ISA", "ISB" + std::string(122, 'x'), &parser::ErrNoISA},
      {"a byte-order mark and 124 bytes", "\xEF\xBB\xBF" + header.substr(0, 124),
       &parser::ErrNoX12Seps},
      {"two byte-order marks", "\xEF\xBB\xBF\xEF\xBB\xBF" + header + GS + "~", &parser::ErrNoISA},
      {"binary", std::string(300, '\x01'), &parser::ErrNoISA},
  };
  for (const Case& c : cases) {
    auto out = readAll(c.input);
    EXPECT_TRUE(out.raws.empty()) << c.name;
    EXPECT_TRUE(out.err.is(*c.want)) << c.name << ": " << out.err.text();
  }
}

// Files from some editors start with a UTF-8 byte-order mark: one at the
// very start is no part of the interchange, anywhere else it is data.
TEST(X12Detect, ByteOrderMarkAtTheStartIsSkipped) {
  const std::string bom = "\xEF\xBB\xBF";
  std::string plain = isa() + "\r\n" + GS + "~\r\nST*850~\r\n";
  auto without = readAll(plain);
  auto with = readAll(bom + plain);
  EXPECT_TRUE(with.err.ok()) << with.err.text();
  EXPECT_EQ(with.raws, without.raws);
  EXPECT_EQ(with.raws.front().substr(0, 4), "ISA*");

  const std::string twice = bom + isa() + GS + "~" + bom + "ST*850~";
  parser::StringSource src(twice);
  parser::X12 r(src);
  std::vector<std::string> raws;
  while (r.Scan()) raws.push_back(r.Segment().Raw);
  EXPECT_TRUE(r.Err().ok());
  EXPECT_EQ(std::get<1>(r.Separators()), '*');
  EXPECT_EQ(raws, (std::vector<std::string>{isa().substr(0, 105), GS, bom + "ST*850"}));
}

TEST(X12Detect, FailedDetectionIsRepeatedByTheNextScan) {
  std::string text(200, 'x');
  parser::StringSource src(text);
  parser::X12 r(src);
  EXPECT_FALSE(r.Scan());
  EXPECT_TRUE(r.Err().is(parser::ErrNoISA));
  EXPECT_FALSE(r.Scan());
  EXPECT_TRUE(r.Err().is(parser::ErrNoISA));
}

TEST(X12Detect, SeparatorsAndLineEnds) {
  struct Case {
    std::string name, input;
    char term, elem, sub;
    std::string crlf;
    std::vector<std::string> raws;
  } cases[] = {
      {"CR LF after each terminator",
       isa() + "\r\n" + GS + "~\r\nST*850~\r\n",
       '~',
       '*',
       ':',
       "\r\n",
       {GS, "ST*850"}},
      {"no line breaks", isa() + GS + "~ST*850~", '~', '*', ':', "", {GS, "ST*850"}},
      {"blank after each terminator",
       isa() + " " + GS + "~ ST*850~ ",
       '~',
       '*',
       ':',
       " ",
       {GS, "ST*850"}},
      {"LF as terminator",
       isa('*', '>', '\n') + GS + "\nST*850\n",
       '\n',
       '*',
       '>',
       "",
       {GS, "ST*850"}},
      {"CR terminator, LF after it",
       isa('*', '>', '\r') + "\n" + GS + "\r\nST*850\r\n",
       '\r',
       '*',
       '>',
       "\n",
       {GS, "ST*850"}},
      {"control bytes",
       isa('\x1d', '@', '\x1c') + gs('\x1d') + "\x1c",
       '\x1c',
       '\x1d',
       '@',
       "",
       {gs('\x1d')}},
      // A segment other than GS after the ISA is data, not line end.
      {"TA1 after ISA", isa() + "\nTA1*1~\n" + GS + "~\n", '~', '*', ':', "\n", {"TA1*1", GS}},
      {"TA1 without line breaks", isa() + "TA1*1~" + GS + "~", '~', '*', ':', "", {"TA1*1", GS}},
      {"four blank bytes", isa() + "\r\n\r\n" + GS + "~\r\n\r\n", '~', '*', ':', "\r\n\r\n", {GS}},
      // Every CR and LF before a segment is line end, whatever the ISA had.
      {"line ends after some segments only, blank lines",
       isa() + "\n" + GS + "~ST*850~\n\n\r\nSE*2~",
       '~',
       '*',
       ':',
       "\n",
       {GS, "ST*850", "SE*2"}},
  };
  for (const Case& c : cases) {
    parser::StringSource src(c.input);
    parser::X12 r(src);
    std::vector<std::string> raws;
    while (r.Scan()) raws.push_back(r.Segment().Raw);
    EXPECT_TRUE(r.Err().ok()) << c.name << ": " << r.Err().text();
    auto [term, elem, sub] = r.Separators();
    EXPECT_EQ(term, c.term) << c.name;
    EXPECT_EQ(elem, c.elem) << c.name;
    EXPECT_EQ(sub, c.sub) << c.name;
    EXPECT_EQ(r.Crlf(), c.crlf) << c.name;
    ASSERT_EQ(raws.size(), c.raws.size() + 1) << c.name;
    EXPECT_EQ(raws[0], isa(elem, sub, term).substr(0, 105)) << c.name;
    EXPECT_EQ(std::vector<std::string>(raws.begin() + 1, raws.end()), c.raws) << c.name;
  }
}

// Element labels: name, text, Sub, SubIndex.
struct Label {
  std::string name, text;
  bool sub;
  int subIndex;
  bool operator==(const Label&) const = default;
};

std::vector<Label> labels(const parser::Segment& s) {
  std::vector<Label> out;
  for (const auto& e : s.Elems) out.push_back({e.Name, e.Text, e.Sub, e.SubIndex});
  return out;
}

std::vector<parser::Segment> segments(const std::string& input) {
  parser::StringSource src(input);
  parser::X12 r(src);
  std::vector<parser::Segment> out;
  while (r.Scan()) out.push_back(r.Segment());
  EXPECT_TRUE(r.Err().ok()) << r.Err().text();
  return out;
}

TEST(X12Elements, Labels) {
  struct Case {
    std::string name, segment;
    std::vector<Label> want;
  } cases[] = {
      {"simple elements",
       "N1*A*B*C",
       {{"0:0", "N1", false, 0},
        {"1:0", "A", false, 0},
        {"2:0", "B", false, 0},
        {"3:0", "C", false, 0}}},
      {"composite then simple",
       "SV1*HC:99213*40",
       {{"0:0", "SV1", false, 0},
        {"1:0", "HC", true, 0},
        {"1:1", "99213", true, 1},
        {"2:0", "40", false, 0}}},
      {"composite of three at position 3",
       "X*a*b*P:Q:R*s",
       {{"0:0", "X", false, 0},
        {"1:0", "a", false, 0},
        {"2:0", "b", false, 0},
        {"3:0", "P", true, 0},
        {"3:1", "Q", true, 1},
        {"3:2", "R", true, 2},
        {"4:0", "s", false, 0}}},
      {"adjacent separators",
       "REF**X*",
       {{"0:0", "REF", false, 0},
        {"1:0", "", false, 0},
        {"2:0", "X", false, 0},
        {"3:0", "", false, 0}}},
      {"escaped separators are text",
       std::string("MSG*a\0*b\0:c", 11),
       {{"0:0", "MSG", false, 0}, {"1:0", std::string("a\0*b\0:c", 7), false, 0}}},
      {"empty segment", "", {{"0:0", "", false, 0}}},
  };
  for (const Case& c : cases) {
    auto segs = segments(isa() + GS + "~" + c.segment + "~");
    ASSERT_EQ(segs.size(), 3u) << c.name;
    EXPECT_EQ(labels(segs[2]), c.want) << c.name;
    std::string tag = c.want[0].text;
    EXPECT_EQ(segs[2].Name, tag) << c.name;
    EXPECT_EQ(segs[2].Text, tag) << c.name;
    EXPECT_EQ(segs[2].Index, 3) << c.name;
  }
}

TEST(X12Elements, SegmentsInARowGetTheirOwnLabels) {
  // The reader reuses element slots from earlier segments, kept per tag:
  // whatever came before, each segment comes out as if it were read alone.
  // The shapes include one tag in several layouts and with texts growing
  // and shrinking, tags too long or empty to be kept apart, more tags than
  // the reader keeps slots for, a segment too long to be kept, and long
  // segments crossing the 32-byte blocks looked at at once.
  std::vector<std::string> shapes = {
      "PO1*1*10*EA*9.95**VP*ABC0*UP*012345678905",
      "PID*F****WIDGET:BLUE",
      "PO1*2*5*CA",
      "PO1*3:4:5*X*" + std::string(20, 'y'),
      "SV1*HC:99213:25:59*40*UN*1***1:2",
      "N1*ST",
      "N1*BY*A BUYER WITH A LONG NAME*92*1234567890123",
      "X*" + std::string(40, 'a') + ":" + std::string(33, 'b') + "*" + std::string(31, 'c'),
      std::string("MSG*a\0*b\0:c*d", 13),
      "REF*" + std::string(120, '*'),
      "LX*" + std::string(300, '*'),
      "LONGTAG*1*2:3",
      "TOOLONG*4",
      "*a*b",
      ":a*b",
  };
  for (char c = 'A'; c <= 'T'; ++c) shapes.push_back(std::string{c, '1', '*', c});
  std::string input = isa() + GS + "~";
  std::vector<std::string> order;
  for (const auto& a : shapes) {
    for (const auto& b : shapes) {
      for (const auto* s : {&a, &b}) {
        input += *s + "~";
        order.push_back(*s);
      }
    }
  }
  auto all = segments(input);
  ASSERT_EQ(all.size(), 2 + order.size());
  for (size_t i = 0; i < order.size(); ++i) {
    auto alone = segments(isa() + GS + "~" + order[i] + "~");
    ASSERT_EQ(alone.size(), 3u);
    ASSERT_EQ(labels(all[i + 2]), labels(alone[2])) << i << ": " << order[i];
    ASSERT_EQ(all[i + 2].Name, alone[2].Name) << order[i];
  }
  // A segment with more than 100 elements has labels past the common ones.
  auto many = segments(isa() + GS + "~" + shapes[9] + "~");
  ASSERT_EQ(many[2].Elems.size(), 122u);
  EXPECT_EQ(many[2].Elems[121].Name, "121:0");
}

TEST(X12Elements, LongTextsDoNotStayInMemory) {
  // The reader keeps element slots per tag, but none of them may keep the
  // storage of long texts once read: twenty tags with a segment of 200
  // elements of 4 KiB each followed by a short segment of its tag, then
  // twenty more with one long segment each (32 MB of long texts in all).
  std::string input = isa() + GS + "~";
  auto segment = [&](const std::string& tag, const std::string& text) {
    input += tag;
    for (int i = 0; i < 200; ++i) input += "*" + text;
    input += "~";
  };
  std::string longText(4096, 'v');
  for (char c = 'A'; c < 'A' + 20; ++c) {
    segment(std::string{c, 'Y'}, longText);
    segment(std::string{c, 'Y'}, "s");
  }
  for (char c = 'A'; c < 'A' + 20; ++c) segment(std::string{c, 'X'}, longText);
  parser::StringSource src(input);
  parser::X12 r(src);
  size_t before = testsupport::heapInUse();
  // One segment longer than the read buffer stays, as the reader's spill
  // buffer, so a few MiB are expected; each part's long texts are 16 MB.
  auto expectLittleKept = [&](const char* when) {
    size_t now = testsupport::heapInUse();
    EXPECT_LT(now - std::min(now, before), size_t{4} << 20) << when;
  };
  int segments = 0;
  while (r.Scan()) {
    if (++segments == 42) expectLittleKept("after long segments followed by short ones");
  }
  ASSERT_TRUE(r.Err().ok()) << r.Err().text();
  ASSERT_EQ(segments, 62);
  expectLittleKept("after long segments of new tags");
}

TEST(X12Elements, IsaHeaderKeepsSubElementSeparatorWhole) {
  // The second interchange's ISA is read in header mode as well.
  auto segs = segments(isa('*', '>') + "\nIEA*0*1~\n" + isa('*', '>') + "\n");
  ASSERT_EQ(segs.size(), 3u);
  for (int i : {0, 2}) {
    const auto& e = segs[i].Elems;
    ASSERT_EQ(e.size(), 17u) << i;
    EXPECT_EQ(labels(segs[i]).back(), (Label{"16:0", ">", false, 0})) << i;
    EXPECT_EQ(e[13].Text, "000000001");
    EXPECT_EQ(segs[i].Name, "ISA");
  }
}

TEST(X12Scan, EndOfInputCases) {
  struct Case {
    std::string name, input;
    std::vector<std::string> raws;  // after the ISA
  } cases[] = {
      {"unterminated last segment keeps its last byte",
       isa('*', ':', '\n') + GS + "\nIEA*1*9",
       {GS, "IEA*1*9"}},
      {"unterminated last segment with line end",
       isa() + "\r\n" + GS + "~\r\nIEA*1*9\r\n",
       {GS, "IEA*1*9"}},
      {"lone LF after CR LF line ends", isa() + "\r\n" + GS + "~\r\nIEA*1~\n", {GS, "IEA*1"}},
      {"trailing blank lines", isa() + "\n" + GS + "~\n\n\n", {GS}},
      {"CR after the last terminator", isa() + GS + "~\r", {GS}},
      // An empty segment in the middle is a segment, not the end of input.
      {"empty segment mid-stream", isa() + "\n" + GS + "~\n~\nST*1~\n", {GS, "", "ST*1"}},
      {"short piece mid-stream", isa() + "\r\n" + GS + "~X~\r\nST*1~\r\n", {GS, "X", "ST*1"}},
      {"line end missing on some segments",
       isa() + "\r\n" + GS + "~ST*1~\r\nSE*1~",
       {GS, "ST*1", "SE*1"}},
  };
  for (const Case& c : cases) {
    auto out = readAll(c.input);
    EXPECT_TRUE(out.err.ok()) << c.name << ": " << out.err.text();
    ASSERT_FALSE(out.raws.empty()) << c.name;
    EXPECT_EQ(std::vector<std::string>(out.raws.begin() + 1, out.raws.end()), c.raws) << c.name;
  }
}

// Hands out at most `step` bytes per read, then optionally fails.
class TrickleSource : public parser::Source {
 public:
  TrickleSource(std::string text, size_t step, base::Error failAtEnd = {})
      : text_(std::move(text)), step_(step), fail_(std::move(failAtEnd)) {}
  base::Result<size_t> read(char* buf, size_t n) override {
    size_t take = std::min({n, step_, text_.size() - pos_});
    if (take == 0 && fail_) return base::fail(fail_);
    std::copy_n(text_.data() + pos_, take, buf);
    pos_ += take;
    return take;
  }

 private:
  std::string text_;
  size_t pos_ = 0, step_;
  base::Error fail_;
};

TEST(X12Scan, SegmentsAcrossBufferBoundaries) {
  // Segments longer than the read buffer and reads of odd sizes give the same
  // segments as one read of everything.
  std::string input = isa() + "\r\n";
  std::vector<std::string> want = {isa().substr(0, 105)};
  for (int i = 0; i < 40; ++i) {
    std::string seg = "MSG*" + std::string(static_cast<size_t>(i) * 7001 % 150000, 'a' + i % 26);
    input += seg + "~\r\n";
    want.push_back(seg);
  }
  for (size_t step : {size_t{1} << 20, size_t{4093}, size_t{1}}) {
    if (step == 1) input.resize(input.size() / 20);  // keep the byte-by-byte case short
    TrickleSource src(input, step);
    auto out = readAll(src);
    EXPECT_TRUE(out.err.ok()) << step;
    ASSERT_LE(out.raws.size(), want.size());
    EXPECT_GE(out.raws.size(), step == 1 ? 2u : want.size()) << step;
    for (size_t i = 0; i + 1 < out.raws.size(); ++i) EXPECT_EQ(out.raws[i], want[i]) << step;
  }
}

TEST(X12Scan, ReadErrorEndsTheScan) {
  base::Error broken("disk on fire");
  TrickleSource src(isa() + GS + "~ST*1~", 64, broken);
  auto out = readAll(src);
  EXPECT_EQ(out.raws.size(), 3u);
  EXPECT_TRUE(out.err.is(broken));
}

TEST(X12Scan, MissingTerminatorIsBounded) {
  std::string input = isa() + GS + "~BIN*" + std::string(parser::X12::kMaxSegment + 10, 'z');
  auto out = readAll(input);
  EXPECT_EQ(out.raws.size(), 2u);
  EXPECT_TRUE(out.err.is(parser::ErrSegmentTooLong));
}

TEST(X12Scan, ElementCountIsBounded) {
  // Every element costs far more memory than its separator: past
  // kMaxElements a segment ends the scan instead.
  const size_t max = parser::X12::kMaxElements;
  struct Case {
    std::string name, segment;
    bool fits;
  } cases[] = {
      {"the most elements", "X" + std::string(max - 1, '*'), true},
      {"one element more", "X" + std::string(max, '*'), false},
      {"components count as elements", "X*" + std::string(max - 1, ':'), false},
      {"a segment of 16 MB of separators", "X" + std::string(16'000'000, '*'), false},
  };
  for (const Case& c : cases) {
    std::string input = isa() + GS + "~" + c.segment + "~N1*ST~";
    parser::StringSource src(input);
    parser::X12 r(src);
    size_t before = testsupport::heapInUse();
    size_t most = 0, count = 0;
    while (r.Scan()) {
      ++count;
      most = std::max(most, r.Segment().Elems.size());
    }
    size_t now = testsupport::heapInUse();
    size_t used = now - std::min(now, before);
    if (c.fits) {
      EXPECT_TRUE(r.Err().ok()) << c.name;
      EXPECT_EQ(count, 4u) << c.name;
      EXPECT_EQ(most, max) << c.name;
    } else {
      EXPECT_TRUE(r.Err().is(parser::ErrTooManyElements)) << c.name;
      EXPECT_EQ(r.Err().text(), "parser: segment with more than 65536 elements");
      EXPECT_EQ(count, 2u) << c.name;
      // The input's own copy in the reader's spill buffer, and the slots.
      EXPECT_LT(used, c.segment.size() * 2 + (size_t{8} << 20)) << c.name;
    }
  }
}

TEST(X12Scan, ScanViewSeesWhatScanSees) {
  // Index, tag and text by view equal the copies Scan makes, for line-end
  // quirks, tags cut by either separator, segments beyond the read buffer
  // and a missing last terminator.
  std::string input = isa() + "\r\n" + GS + "~\r\nSV1:X*1~ST*1~\r\n~\r\nMSG*" +
                      std::string(200000, 'm') + "~\r\nIEA*1*9\r\n";
  struct Seen {
    int index;
    std::string name, raw;
    bool operator==(const Seen&) const = default;
  };
  std::vector<Seen> byCopy, byView;
  {
    parser::StringSource src(input);
    parser::X12 r(src);
    while (r.Scan()) byCopy.push_back({r.Segment().Index, r.Segment().Name, r.Segment().Raw});
    EXPECT_TRUE(r.Err().ok()) << r.Err().text();
  }
  TrickleSource src(input, 4093);
  parser::X12 r(src);
  while (r.scanView()) {
    byView.push_back({r.view().Index, std::string(r.view().Name), std::string(r.view().Raw)});
    EXPECT_EQ(r.Segment().Index, 0);  // untouched
  }
  EXPECT_TRUE(r.Err().ok()) << r.Err().text();
  ASSERT_EQ(byView.size(), 7u);
  EXPECT_EQ(byView[2].name, "SV1");
  EXPECT_EQ(byView[6].raw, "IEA*1*9");
  EXPECT_EQ(byView, byCopy);

  std::string notX12(200, 'x');
  parser::StringSource bad(notX12);
  parser::X12 failing(bad);
  EXPECT_FALSE(failing.scanView());
  EXPECT_TRUE(failing.Err().is(parser::ErrNoISA));
}

TEST(X12Scan, ScanViewKeepsTagAndRaw) {
  std::string input = isa() + "\n" + GS + "~\nSV1:X*1~\n";
  parser::StringSource src(input);
  parser::X12 r(src);
  std::vector<std::pair<std::string, std::string>> got;
  while (r.scanView()) got.emplace_back(r.view().Name, r.view().Raw);
  EXPECT_TRUE(r.Err().ok());
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].first, "ISA");
  EXPECT_EQ(got[1], (std::pair<std::string, std::string>{"GS", GS}));
  EXPECT_EQ(got[2], (std::pair<std::string, std::string>{"SV1", "SV1:X*1"}));
}

}  // namespace
