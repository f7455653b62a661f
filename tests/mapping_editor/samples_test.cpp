// Maps made from the shared X12 samples: each translates its own sample, and
// for the 850, 810, 856 and 837 samples the output map turns the flat
// output back into X12 that validates clean and carries the same values.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "mapping/fromsample.h"
#include "mapping/run.h"
#include "parser/csv.h"
#include "parser/x12.h"
#include "support/tempdir.h"
#include "x12fixture.h"

namespace {

using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

std::string samplePath(const std::string& name) {
  return valid_test::sharedDir() + "/x12-samples/" + name;
}

// The tests here use "input" for a map from X12 to the flat file and "output" for one from the
// flat file back to X12.
mapping::SampleOptions options(const std::string& direction, const std::string& flat = "csv") {
  mapping::SampleOptions o;
  o.Direction = direction;
  o.FlatFormat = flat;
  o.StandardsDir = valid_test::standardsDir();
  return o;
}

// Throws rather than asserting, since gtest's ASSERT macros cannot be used in a function that
// returns a value; gtest reports the exception as a failure of the running test.
mapping::SampleMap mapFrom(const std::string& x12, const mapping::SampleOptions& o) {
  parser::StringSource in(x12);
  auto made = mapping::fromSample(base::Context::background(), in, o);
  if (!made) throw std::runtime_error(made.error().text());
  return std::move(*made);
}

// The output of translating `input` with `m`; fails the test on an error.
std::string translate(mapping::Map& m, const std::string& input) {
  parser::StringSource in(input);
  mapping::StringSink sink;
  std::vector<std::string> warnings;
  base::Error e = mapping::translate(base::Context::background(), m, in, sink, warnings);
  std::string all;
  for (const auto& w : warnings) all += "\n  " + w;
  // A failure here does not stop the test: the caller still gets whatever reached the sink. The
  // warnings show up only in this message, so a run that succeeds with warnings passes silently.
  EXPECT_FALSE(e) << e.text() << all;
  return sink.text();
}

// The segments of an interchange, each as its element texts.
std::vector<std::vector<std::string>> segmentsOf(const std::string& x12) {
  parser::StringSource in(x12);
  parser::X12 reader(in);
  std::vector<std::vector<std::string>> out;
  while (reader.Scan()) out.push_back(reader.Segment().ElemsRaw());
  // The loop above also ends when Scan stops on an error, so without this check a cut-off
  // interchange would look like a short one.
  EXPECT_FALSE(reader.Err()) << reader.Err().text();
  return out;
}

// Every non-empty element value of the transaction sets, component by component.
std::multiset<std::string> transactionValues(const std::string& x12) {
  parser::StringSource in(x12);
  parser::X12 reader(in);
  std::multiset<std::string> values;
  bool inside = false;
  while (reader.Scan()) {
    const parser::Segment& s = reader.Segment();
    // The flag is set before the values are collected and cleared after them, so the elements of
    // ST and SE themselves count, while those of ISA, GS, GE and IEA do not.
    if (s.Name == "ST") inside = true;
    if (inside) {
      for (size_t i = 1; i < s.Elems.size(); ++i) {
        if (!s.Elems[i].Text.empty()) values.insert(s.Elems[i].Text);
      }
    }
    if (s.Name == "SE") inside = false;
  }
  return values;
}

// All fields of all records in one bag. A multiset keeps duplicates, which lets the caller match
// each occurrence of a value with a field of its own.
std::multiset<std::string> csvFields(const std::string& csv) {
  parser::StringSource in(csv);
  parser::CSV reader(in, ",");
  std::multiset<std::string> fields;
  while (reader.Scan()) {
    for (const auto& el : reader.Segment().Elems) fields.insert(el.Text);
  }
  EXPECT_FALSE(reader.Err()) << reader.Err().text();
  return fields;
}

struct SampleRow {
  std::string file;
  std::string releases;
};

// The valid samples with transaction sets whose every group is of a
// release with a standards database (GS08 00 followed by 4, 5 or 6).
std::vector<SampleRow> shippedValidSamples() {
  // When the index cannot be opened, the reads below fail and the result is empty; the row count
  // check in the test catches that.
  std::ifstream index(valid_test::sharedDir() + "/x12-samples/index.tsv");
  std::vector<SampleRow> rows;
  std::string line;
  // Drops the first line, which is not treated as a sample.
  std::getline(index, line);
  while (std::getline(index, line)) {
    std::vector<std::string> cols;
    std::stringstream ss(line);
    for (std::string col; std::getline(ss, col, '\t');) cols.push_back(col);
    if (cols.size() < 7 || cols[1] != "valid" || cols[6] == "0") continue;
    // A sample that lists no release is left out, as the loop below would otherwise have nothing
    // to reject.
    bool shipped = !cols[2].empty();
    std::stringstream releases(cols[2]);
    for (std::string r; std::getline(releases, r, ',');) {
      // The third character decides: "005010X222A1" has '5' and passes, "003040" has '3' and
      // fails. One failing release rules out the whole sample, so "004010,003040" is skipped too.
      shipped = shipped && r.size() >= 6 && r[2] >= '4' && r[2] <= '6';
    }
    if (shipped) rows.push_back({cols[0], cols[2]});
  }
  return rows;
}

TEST(MapFromSample, EveryShippedValidSampleTranslatesToItsValues) {
  auto rows = shippedValidSamples();
  // Without a lower bound, an empty or shortened index would let the loop below pass with little
  // or nothing checked.
  ASSERT_GE(rows.size(), 30u) << "the shared samples are missing";
  for (const SampleRow& row : rows) {
    SCOPED_TRACE(row.file);
    std::string x12 = readFile(samplePath(row.file));
    mapping::SampleMap made = mapFrom(x12, options("input"));
    std::string csv = translate(made.map, x12);
    std::multiset<std::string> fields = csvFields(csv);
    std::multiset<std::string> missing;
    // Looks for each value anywhere in the CSV, whatever its record or column, so this shows that
    // no value is lost but not that it landed in the right place.
    for (const std::string& value : transactionValues(x12)) {
      auto it = fields.find(value);
      if (it == fields.end()) {
        missing.insert(value);
      } else {
        // Erasing by iterator uses up a single field; erasing by value would drop all equal ones.
        // With "EA" three times in the sample and twice in the CSV, the third one is reported
        // missing.
        fields.erase(it);
      }
    }
    // gtest evaluates the streamed message only on failure, so `*missing.begin()` is never reached
    // with an empty set.
    EXPECT_TRUE(missing.empty()) << missing.size() << " values missing, first " << *missing.begin()
                                 << "\n"
                                 << csv;
  }
}

void roundTrip(const std::string& file) {
  SCOPED_TRACE(file);
  TempDir dir;
  std::string x12 = readFile(samplePath(file));
  // Both maps come from the same sample, and the second reads the CSV that the first one wrote, so
  // their record layouts have to agree.
  mapping::SampleMap in = mapFrom(x12, options("input"));
  mapping::SampleMap out = mapFrom(x12, options("output"));
  std::string csv = translate(in.map, x12);
  std::string back = translate(out.map, csv);
  writeFile(dir / "back.x12", back);

  // The validator finds nothing in the result that it does not find in the
  // sample (fresh envelope dates can only mend findings): nothing, for a
  // sample it accepts.
  valid::Validation original = valid_test::taskLikeValidation();
  ASSERT_FALSE(valid_test::validateFile(original, samplePath(file)));
  valid::Validation v = valid_test::taskLikeValidation();
  ASSERT_FALSE(valid_test::validateFile(v, dir / "back.x12")) << back;
  auto before = valid_test::findings(original);
  for (const std::string& finding : valid_test::findings(v)) {
    // Findings are matched by their text: one the sample already has is accepted, and one that has
    // gone is no failure.
    EXPECT_NE(std::find(before.begin(), before.end(), finding), before.end())
        << "new finding " << finding << "\n"
        << back;
  }

  auto want = segmentsOf(x12);
  auto got = segmentsOf(back);
  // Must stop here on a difference, because the loop below indexes both lists with the same
  // numbers.
  ASSERT_EQ(got.size(), want.size()) << csv << "\n" << back;
  // Pairs of segment name and element number; index 0 of a segment is its name, so {"ISA", 9} is
  // ISA09. These are the dates and times of the envelope. Control numbers such as ISA13 are not
  // listed and so have to come back unchanged.
  const std::set<std::pair<std::string, size_t>> regenerated = {
      {"ISA", 9}, {"ISA", 10}, {"GS", 4}, {"GS", 5}};
  for (size_t i = 0; i < want.size(); ++i) {
    ASSERT_EQ(got[i].size(), want[i].size()) << "segment " << i << " " << want[i][0] << "\n"
                                             << back;
    for (size_t k = 0; k < want[i].size(); ++k) {
      if (regenerated.count({want[i][0], k})) continue;
      EXPECT_EQ(got[i][k], want[i][k]) << "segment " << i << " " << want[i][0] << k;
    }
  }
}

TEST(MapFromSample, OutputMapsRoundTripTheSamples) {
  for (const char* file :
       {"4010-850-nodex12-1.x12", "4010-850-bots-1.x12", "4010-850-bots-3.x12",
        "4010-810-staedi-1.x12", "4010-810-stupidedi-1.x12", "4010-856-bots-1.x12",
        "5010-837-lfh-2.x12", "5010-837-lfh-1.x12", "5010-837-stupidedi-1.x12"}) {
    // A fatal assertion leaves only `roundTrip`, so the remaining samples still run.
    roundTrip(file);
  }
}

}  // namespace
