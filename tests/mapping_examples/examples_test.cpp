/*
 * Runs the example maps over sample orders, claims and invoices and checks the files they write.
 * Each test translates inside a temporary folder through one helper, which copies, loads, checks
 * and runs a map, and then reads the output back. Maps that write CSV or XML are checked against
 * expected text, and those that write X12 must pass the validator without findings. The round trip
 * chains two maps: the records written by the first are the input of the second, and the result is
 * compared with the original segment by segment.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "mapping/run.h"
#include "support/tempdir.h"
#include "x12fixture.h"

namespace {

using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

// The trailing slash matters here and in `examplesDir`: callers append a file name directly.
std::string mapsDir() { return std::string(VEMO_SOURCE_DIR) + "/examples/vemoserver/maps/"; }
std::string examplesDir() { return std::string(VEMO_SOURCE_DIR) + "/examples/vemoserver/"; }
std::string sample(const std::string& name) {
  return valid_test::sharedDir() + "/x12-samples/" + name;
}

// Translates `input` with a copy of the example map `map` (so that its
// control numbers stay in the test's folder) into `out`.
mapping::RunResult translate(const TempDir& dir, const std::string& map, const std::string& input,
                             const std::string& out) {
  // Overwriting allows the same map to run again in one folder, where copy_file would otherwise
  // throw because the copy exists.
  std::filesystem::copy_file(mapsDir() + map, dir / map,
                             std::filesystem::copy_options::overwrite_existing);
  // Wraps a load or ID error in a RunResult, so callers have a single place to look, `Err`,
  // whichever step failed.
  auto failed = [](base::Error e) {
    mapping::RunResult r;
    r.Err = std::move(e);
    return r;
  };
  auto m = mapping::LoadFile(dir / map);
  if (!m) return failed(m.error());
  if (base::Error e = m->CheckUniqueIDs()) return failed(e);
  return mapping::Run(base::Context::background(), *m, input, out);
}

// The segments of an interchange, each as its elements.
std::vector<std::vector<std::string>> segments(const std::string& x12) {
  // Takes the separators from the ISA segment, which has a fixed length of 106 characters: the
  // element separator follows "ISA" at index 3 and the segment terminator is the last character,
  // at index 105. The input must therefore start with a complete ISA.
  char elem = x12[3], term = x12[105];
  std::vector<std::vector<std::string>> out;
  size_t start = 0;
  while (start < x12.size()) {
    size_t end = x12.find(term, start);
    // A last segment without a terminator runs to the end of the text.
    if (end == std::string::npos) end = x12.size();
    std::string seg = x12.substr(start, end - start);
    // Removes line breaks that follow the previous terminator. When a piece holds nothing else,
    // the search gives npos, the erase empties the piece, and it is skipped below.
    seg.erase(0, seg.find_first_not_of("\r\n"));
    // Has to move on before the `continue` below, or an empty piece would be read again forever.
    start = end + 1;
    if (seg.empty()) continue;
    std::vector<std::string> fields;
    size_t s = 0;
    for (size_t e; (e = seg.find(elem, s)) != std::string::npos; s = e + 1)
      fields.push_back(seg.substr(s, e - s));
    // The part after the last separator, which the loop does not reach. Empty elements are kept,
    // so the index equals the element number: "N1*BY*" split at '*' gives "N1", "BY" and "".
    fields.push_back(seg.substr(s));
    out.push_back(fields);
  }
  return out;
}

TEST(ExampleMaps, OrdersToCSVOverTheSamples) {
  for (const char* name : {"4010-850-nodex12-1.x12", "4010-850-ediengine-2.x12",
                           "4010-850-bots-1.x12", "4010-850-bots-2.x12", "4010-850-bots-4.x12"}) {
    TempDir dir;
    auto r = translate(dir, "850_to_csv.tmap", sample(name), dir / "out.csv");
    ASSERT_FALSE(r.Err) << name << ": " << r.Err.text()
                        << (r.Warnings.empty() ? "" : " / " + r.Warnings[0]);
    std::string csv = readFile(dir / "out.csv");
    // `rfind` with position 0 can match only at the start, so this tests that the file begins with
    // an Order record.
    EXPECT_EQ(csv.rfind("Order,", 0), 0u) << name << "\n" << csv;
    EXPECT_NE(csv.find("\nLine,"), std::string::npos) << name << "\n" << csv;
  }
  TempDir dir;
  ASSERT_FALSE(
      translate(dir, "850_to_csv.tmap", sample("4010-850-nodex12-1.x12"), dir / "o.csv").Err);
  std::string csv = readFile(dir / "o.csv");
  // The header record, then one line record per PO1 with the PO number looked up.
  EXPECT_EQ(csv.substr(0, csv.find('\n')),
            "Order,00,SA,08292233294,20101127,20101214,,,XYZ RETAIL");
  // The line breaks at both ends pin the whole record, including its two empty last fields.
  EXPECT_NE(csv.find("\nLine,08292233294,1,120,EA,9.25,CB,065322-117,SMALL WIDGET,,\n"),
            std::string::npos)
      << csv;
}

TEST(ExampleMaps, OrdersToXML) {
  TempDir dir;
  auto r = translate(dir, "850_to_xml.tmap", sample("4010-850-nodex12-1.x12"), dir / "o.xml");
  ASSERT_FALSE(r.Err) << r.Err.text();
  std::string xml = readFile(dir / "o.xml");
  // The XML declaration ends with a bare line feed while the lines after it end with CRLF, and the
  // comparison is exact about both.
  EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<edi>\r\n<Order>\r\n", 0), 0u)
      << xml;
  EXPECT_NE(xml.find("    <PONumber>08292233294</PONumber>\r\n"), std::string::npos);
  EXPECT_NE(xml.find("    <Description>ORANGE WIDGET</Description>\r\n"), std::string::npos);
  // "</edi>" and CRLF make 8 characters, so nothing may follow the root element.
  EXPECT_EQ(xml.substr(xml.size() - 8), "</edi>\r\n");
}

TEST(ExampleMaps, ClaimsToCSV) {
  for (const char* name : {"5010-837-lfh-1.x12", "5010-837-imsweb-2.x12"}) {
    TempDir dir;
    auto r = translate(dir, "837_to_csv.tmap", sample(name), dir / "c.csv");
    ASSERT_FALSE(r.Err) << name << ": " << r.Err.text()
                        << (r.Warnings.empty() ? "" : " / " + r.Warnings[0]);
    std::string csv = readFile(dir / "c.csv");
    EXPECT_EQ(csv.rfind("Claim,", 0), 0u) << csv;
    EXPECT_NE(csv.find("\nLine,"), std::string::npos) << csv;
  }
  TempDir dir;
  ASSERT_FALSE(
      translate(dir, "837_to_csv.tmap", examplesDir() + "mapin/claims.837", dir / "c.csv").Err);
  // Compares the whole file: one claim and its two service lines, each repeating the claim ID
  // CLM-1. The line amounts 100 and 50 add up to the claim's 150.
  EXPECT_EQ(readFile(dir / "c.csv"),
            "Claim,CLM-1,150,11,1\nLine,CLM-1,1,99213,100,UN,1,20240228\nLine,CLM-1,2,87880,50,UN,"
            "1,20240228\n");
}

// Translates X12 with the inbound map and the result back with the outbound
// one; the validator must accept the result without findings, and every
// segment must come back with its values, envelope dates, times, control
// numbers aside.
void roundTrip(const std::string& input) {
  TempDir dir;
  auto in = translate(dir, "850_to_records.tmap", input, dir / "records.csv");
  // Stops here on an error, as the second map would otherwise run on a missing or partial records
  // file.
  ASSERT_FALSE(in.Err) << in.Err.text() << (in.Warnings.empty() ? "" : " / " + in.Warnings[0]);
  auto out = translate(dir, "csv_to_850.tmap", dir / "records.csv", dir / "back.x12");
  ASSERT_FALSE(out.Err) << out.Err.text();
  std::string back = readFile(dir / "back.x12");

  valid::Validation v = valid_test::taskLikeValidation();
  ASSERT_FALSE(valid_test::validateFile(v, dir / "back.x12")) << back;
  EXPECT_EQ(valid_test::findings(v), std::vector<std::string>{}) << back;

  auto want = segments(readFile(input));
  auto got = segments(back);
  ASSERT_EQ(got.size(), want.size()) << back;
  // Segment name and element number of the values that may differ. The counts in SE01 and GE01 are
  // not listed, so they must equal the original ones.
  const std::vector<std::pair<std::string, size_t>> generated = {
      {"ISA", 9}, {"ISA", 10}, {"ISA", 13}, {"GS", 4}, {"GS", 5},
      {"GS", 6},  {"ST", 2},   {"SE", 2},   {"GE", 2}, {"IEA", 2}};
  for (size_t i = 0; i < want.size(); ++i) {
    // Equal lengths keep the index below in range, and they also mean that trailing empty elements
    // have to survive the trip.
    ASSERT_EQ(got[i].size(), want[i].size()) << "segment " << i << " " << want[i][0];
    for (size_t k = 0; k < want[i].size(); ++k) {
      bool isGenerated = std::find(generated.begin(), generated.end(),
                                   std::make_pair(want[i][0], k)) != generated.end();
      if (!isGenerated) {
        EXPECT_EQ(got[i][k], want[i][k]) << want[i][0] << k;
      }
    }
  }
  // Envelope numbers agree with each other.
  EXPECT_EQ(got.front()[13], got.back()[2]);
}

TEST(ExampleMaps, RoundTripThroughCSVValidates) {
  roundTrip(sample("4010-850-nodex12-1.x12"));
  roundTrip(examplesDir() + "mapin/po-1001.edi");
}

TEST(ExampleMaps, OutboundExamplesValidate) {
  struct Case {
    const char* map;
    const char* input;
  };
  // One outbound map reads CSV and the other XML; both have to produce X12 that validates.
  for (const Case& c : {Case{"csv_to_850.tmap", "mapin/po-1002.csv"},
                        Case{"xml_to_810.tmap", "mapin/invoices.xml"}}) {
    TempDir dir;
    auto r = translate(dir, c.map, examplesDir() + c.input, dir / "out.x12");
    ASSERT_FALSE(r.Err) << c.map << ": " << r.Err.text();
    valid::Validation v = valid_test::taskLikeValidation();
    // The error tells whether validation ran at all, and what it found is checked separately
    // afterwards.
    base::Error e = valid_test::validateFile(v, dir / "out.x12");
    ASSERT_FALSE(e) << c.map << ": " << e.text() << "\n" << readFile(dir / "out.x12");
    EXPECT_EQ(valid_test::findings(v), std::vector<std::string>{}) << readFile(dir / "out.x12");
  }
}

}  // namespace
