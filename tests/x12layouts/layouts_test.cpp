// One valid interchange file written with the line-end layouts partners
// really send: every reader must see the same segments in each, the
// validator must find nothing and the splitter must cut every set.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "parser/source.h"
#include "parser/x12.h"
#include "support/tempdir.h"
#include "valid/metacache.h"
#include "valid/validation.h"
#include "validout/driver.h"
#include "x12split/outdir.h"
#include "x12split/splitter.h"

namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;

// An unset variable and an empty one count the same: both fall back to the folder compiled in as
// VEMO_SHARED_DEFAULT.
std::string sharedDir() {
  const char* env = std::getenv("VEMO_SHARED_DIR");
  return env && *env ? env : VEMO_SHARED_DEFAULT;
}

// Keeps empty parts, so "a**b" gives "a", "", "b", and a text that ends in `sep` gives a last
// empty part. That keeps X12 element positions right and lets joinWith restore the exact text.
std::vector<std::string> splitAt(const std::string& text, char sep) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t at = text.find(sep); at != std::string::npos; at = text.find(sep, start)) {
    parts.push_back(text.substr(start, at - start));
    start = at + 1;
  }
  parts.push_back(text.substr(start));
  return parts;
}

std::string joinWith(const std::vector<std::string>& parts, char sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) out += (i ? std::string(1, sep) : "") + parts[i];
  return out;
}

// Sets element `n` of a segment.
std::string withElement(const std::string& segment, size_t n, const std::string& value) {
  auto elems = splitAt(segment, '*');
  // Index 0 is the tag, so `n` matches the X12 element number. at() throws when the segment has
  // too few elements, which stops the test instead of writing out of bounds.
  elems.at(n) = value;
  return joinWith(elems, '*');
}

// Without a '*' find gives npos, and the whole segment is the tag.
std::string tagOf(const std::string& segment) { return segment.substr(0, segment.find('*')); }

// Two interchanges of two groups each, built from the one interchange of a
// clean sample, as segments without terminators or line ends.
std::vector<std::string> twoByTwo() {
  std::string text = testsupport::readFile(sharedDir() + "/x12-samples/4010-810-staedi-1.x12");
  std::vector<std::string> isaGroup;  // GS .. GE of the sample
  std::string isa, iea;
  for (std::string seg : splitAt(text, '~')) {
    // For a piece made only of line ends, such as what follows the last '~', the search gives npos
    // and erase clears the string, so the next line skips it.
    seg.erase(0, seg.find_first_not_of("\r\n"));
    if (seg.empty() || seg.find_first_not_of("\r\n") == std::string::npos) continue;
    if (tagOf(seg) == "ISA") {
      isa = seg;
    } else if (tagOf(seg) == "IEA") {
      iea = seg;
    } else {
      isaGroup.push_back(seg);
    }
  }
  std::vector<std::string> out;
  for (int interchange = 1; interchange <= 2; ++interchange) {
    // ISA13 is nine characters wide, so eight zeros and one digit keep the ISA at its fixed
    // length. This holds only while the interchange number is a single digit.
    std::string control = "00000000" + std::to_string(interchange);
    out.push_back(withElement(isa, 13, control));
    for (int group = 1; group <= 2; ++group) {
      for (const std::string& seg : isaGroup) {
        if (tagOf(seg) == "GS") {
          // The group number goes into GS06 here and into GE02 below; the two must agree for the
          // group to be valid.
          out.push_back(withElement(seg, 6, std::to_string(group)));
        } else if (tagOf(seg) == "GE") {
          out.push_back(withElement(seg, 2, std::to_string(group)));
        } else {
          out.push_back(seg);
        }
      }
    }
    // IEA01 is the number of groups, now 2, and IEA02 must repeat the control number set in ISA13.
    out.push_back(withElement(withElement(iea, 1, "2"), 2, control));
  }
  return out;
}

bool isEnvelope(const std::string& segment) {
  std::string tag = tagOf(segment);
  return tag == "ISA" || tag == "GS" || tag == "ST" || tag == "SE" || tag == "GE" || tag == "IEA";
}

// The line end written after segment i of `segs` (the last one included).
using Layout = std::function<std::string(const std::vector<std::string>& segs, size_t i)>;

struct Case {
  const char* name;
  Layout after;
};

// Each function returns only what follows the '~', so the layouts differ in line ends and never in
// segment content. The CR LF and LF mix gives CR LF to segments 0, 3, 6 and so on, and LF to the
// rest.
const Case kLayouts[] = {
    {"no line ends", [](auto&, size_t) { return ""; }},
    {"CR LF after every segment", [](auto&, size_t) { return "\r\n"; }},
    {"LF after ISA only", [](auto& s, size_t i) { return tagOf(s[i]) == "ISA" ? "\n" : ""; }},
    {"CR LF after ISA only", [](auto& s, size_t i) { return tagOf(s[i]) == "ISA" ? "\r\n" : ""; }},
    {"line ends after envelope segments only",
     [](auto& s, size_t i) { return isEnvelope(s[i]) ? "\r\n" : ""; }},
    {"blank lines between interchanges and groups",
     [](auto& s, size_t i) {
       std::string tag = tagOf(s[i]);
       return tag == "IEA" ? "\n\n\n" : tag == "GE" ? "\r\n\r\n" : "\n";
     }},
    {"a mix of CR LF and LF", [](auto&, size_t i) { return i % 3 == 0 ? "\r\n" : "\n"; }},
    {"trailing blank lines",
     [](auto& s, size_t i) { return i + 1 == s.size() ? "\r\n\r\n\n" : "\r\n"; }},
};

std::string render(const std::vector<std::string>& segs, const Layout& after) {
  std::string out;
  for (size_t i = 0; i < segs.size(); ++i) out += segs[i] + "~" + after(segs, i);
  return out;
}

// Scan returns false at the end of the input as well as on an error, so Err is checked after the
// loop to tell a full read from one that broke off.
std::vector<std::string> readerSegments(const std::string& path) {
  parser::FileSource src;
  EXPECT_FALSE(src.open(path));
  parser::X12 in(src);
  std::vector<std::string> raws;
  while (in.Scan()) raws.push_back(in.Segment().Raw);
  EXPECT_FALSE(in.Err()) << in.Err().text();
  return raws;
}

valid::Stats validate(const std::string& glob) {
  valid::Validation v;
  v.InputGlob = glob;
  v.Limit = 50;
  valid::NoopNotifier notifier;
  valid::Stats stats;
  EXPECT_FALSE(valid::Execute(v, notifier, stats)) << glob;
  return stats;
}

struct Layouts : ::testing::Test {
  // Runs once, before the first test of the suite, since validate relies on the standards folder
  // being set.
  static void SetUpTestSuite() { valid::setStdDir(VEMO_STANDARDS_DIR); }
};

TEST_F(Layouts, EveryReaderSeesTheSameInterchanges) {
  const std::vector<std::string> segs = twoByTwo();
  int sets = 0;
  for (const auto& s : segs) sets += tagOf(s) == "ST";
  // twoByTwo repeats the sample's groups two times in each of two interchanges, so the number of
  // ST segments must be a multiple of four.
  ASSERT_EQ(sets % 4, 0) << "four copies of the sample's sets";

  for (const Case& c : kLayouts) {
    SCOPED_TRACE(c.name);
    // A fresh folder for each layout keeps the outputs of one from being counted by the glob of
    // the next.
    TempDir dir;
    fs::create_directories(dir.path() / "in");
    fs::create_directories(dir.path() / "out");
    std::string input = dir / "in/in.x12";
    testsupport::writeFile(input, render(segs, c.after));

    EXPECT_EQ(readerSegments(input), segs);

    valid::Stats stats = validate(input);
    // Success counts files, not interchanges: the input holds two interchanges and still gives 1.
    // After the split each set has its own file, so the count there is `sets`.
    EXPECT_EQ(stats.success, 1);
    EXPECT_EQ(stats.errCount, 0);

    x12split::Splitter splitter;
    Recorder rec;
    auto written = splitter.Write(base::Context::background(), input, dir / "out", rec);
    ASSERT_TRUE(written) << written.error().text();
    // The listener hears only of inputs that were not split, so both lists must stay empty.
    EXPECT_TRUE(rec.failures.empty() && rec.passed.empty());
    EXPECT_EQ(*written, sets);
    valid::Stats parts = validate(dir / "out/*");
    EXPECT_EQ(parts.success, sets);
    EXPECT_EQ(parts.fail, 0);
  }
}

}  // namespace
