/*
 * Splits each indexed sample interchange and reads the pieces back with the parser, comparing
 * every piece's transaction set with the set of the same number in the input. Samples for which
 * expectedFailure gives a reason must fail with exactly that text, both in the returned error and
 * in the Recorder. The others must give one file per set, each a complete interchange of its own.
 */
#include "parser/samples.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parser/source.h"
#include "parser/x12.h"
#include "support/tempdir.h"
#include "x12split/outdir.h"
#include "x12split/splitter.h"

namespace {

using testsupport::TempDir;

struct Interchange {
  std::vector<std::string> raws;
  std::vector<std::vector<std::string>> sets;  // ST..SE of each transaction set
};

// The checks in here do not stop the test, so a file that fails to parse still returns the
// segments read so far. Callers compare sizes before they index into the result.
Interchange read(const std::string& path) {
  parser::FileSource src;
  EXPECT_TRUE(src.open(path).ok()) << path;
  parser::X12 r(src);
  Interchange out;
  bool inSet = false;
  while (r.Scan()) {
    const auto& s = r.Segment();
    out.raws.push_back(s.Raw);
    if (s.Name == "ST") {
      out.sets.emplace_back();
      inSet = true;
    }
    // Stands between the two tag checks so that both the ST and the SE segment land in the set.
    if (inSet) out.sets.back().push_back(s.Raw);
    if (s.Name == "SE") inSet = false;
  }
  EXPECT_TRUE(r.Err().ok()) << path << ": " << r.Err().text();
  return out;
}

// Samples the splitter must refuse, with the reason (see the samples README).
std::string expectedFailure(const std::string& file) {
  if (file == "4010-204-gtl-3.x12") return "x12split: \"GE\" segment before expected SE";
  // ISA not fixed-width: the separators taken from the fixed places are wrong.
  if (file == "4010-850-bots-5.x12") return "x12split: \"~GS\" segment before expected ST";
  // The reported tag has its control bytes escaped, so the line end shows as a backslash and an n.
  if (file == "4010-850-stupidedi-1.x12") return "x12split: \"~\\nGS\" segment before expected ST";
  if (file == "2001-830-stupidedi-1.x12") return "x12split: \"1\" segment before expected ST";
  // Indented lines: the byte-order mark before them is skipped, the indentation is data.
  if (file == "4010-846-oopf-1.x12" || file == "5010-945-oopf-1.x12") {
    return "x12split: \"  GS\" segment before expected ST";
  }
  return "";
}

TEST(SplitSamples, EverySetBecomesAValidInterchange) {
  auto all = testdata::samples();
  ASSERT_GT(all.size(), 50u) << "samples index not found under " << testdata::samplesDir();
  int checked = 0;
  for (const auto& sample : all) {
    std::string path = testdata::samplesDir() + "/" + sample.file;
    TempDir out;
    x12split::Splitter splitter;
    Recorder rec;
    auto n = splitter.Write(base::Context::background(), path, out.str(), rec);
    for (const auto& name : listDir(out.str())) EXPECT_NE(name.front(), '.') << sample.file;
    std::string failure = expectedFailure(sample.file);
    if (!failure.empty()) {
      ASSERT_FALSE(n) << sample.file;
      EXPECT_EQ(n.error().text(), sample.file + ": " + failure) << sample.file;
      // The file name appears twice: Recorder puts the full path in front of an error text that
      // already starts with the name.
      EXPECT_EQ(rec.failures, std::vector<std::string>{path + ": " + sample.file + ": " + failure});
      continue;
    }
    ASSERT_TRUE(n) << sample.file << ": " << n.error().text();
    EXPECT_EQ(*n, sample.st) << sample.file;
    ASSERT_EQ(listDir(out.str()).size(), static_cast<size_t>(sample.st)) << sample.file;

    Interchange input = read(path);
    ASSERT_EQ(input.sets.size(), static_cast<size_t>(sample.st)) << sample.file;
    for (const auto& name : listDir(out.str())) {
      // stoi stops at the underscore, so 12_ gives 12. With a single input per splitter, that
      // number is also the set's place in the input, counted from 1.
      int number = std::stoi(name);
      // An input's byte-order mark is not copied.
      EXPECT_EQ(testsupport::readFile(out / name).substr(0, 3), "ISA") << name;
      Interchange piece = read(out / name);
      const auto& raws = piece.raws;
      ASSERT_EQ(piece.sets.size(), 1u) << name;
      // The 4 are ISA, GS, GE and IEA: a set of 5 segments makes a file of 9.
      ASSERT_EQ(raws.size(), piece.sets[0].size() + 4) << name;
      EXPECT_EQ(piece.sets[0], input.sets[static_cast<size_t>(number - 1)]) << name;
      EXPECT_EQ(raws[0].substr(0, 3), "ISA") << name;
      EXPECT_EQ(raws[1].substr(0, 2), "GS") << name;
      // GE01 and IEA01 count what the file holds.
      char sep = raws[0][3];
      EXPECT_EQ(raws[raws.size() - 2].substr(0, 5), std::string("GE") + sep + "1" + sep) << name;
      EXPECT_EQ(raws.back().substr(0, 6), std::string("IEA") + sep + "1" + sep) << name;
    }
    ++checked;
  }
  // Refused samples leave the loop early and are not counted, so this asks for more than 50 full
  // comparisons.
  EXPECT_GT(checked, 50);
}

}  // namespace
