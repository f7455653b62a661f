/*
 * Runs the CSV reader over small inputs with their expected records, then against its limits:
 * malformed quotes, record length, field count and the memory it keeps. A shared helper scans a
 * text to its end and gathers records, raw text and the final error; the tests that switch
 * separators midway or measure the heap drive the reader themselves. The error has to be looked at
 * after the scan, since Scan() returns false both at the end of input and on a bad record.
 */
#include "parser/csv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/heapuse.h"

namespace {

using Records = std::vector<std::vector<std::string>>;

struct ReadOut {
  Records records;
  std::vector<std::string> raws;
  base::Error err;
};

// Also checks, for every caller, that records are numbered from 1 without gaps and that fields are
// named by their column from "0". The values are copied out because the reader reuses its field
// strings for the next record.
ReadOut readCsv(const std::string& text, std::string_view sep = "") {
  parser::StringSource src(text);
  parser::CSV r(src, sep);
  ReadOut out;
  int index = 0;
  while (r.Scan()) {
    const auto& s = r.Segment();
    EXPECT_EQ(s.Index, ++index);
    EXPECT_TRUE(s.Name.empty());
    std::vector<std::string> fields;
    for (size_t i = 0; i < s.Elems.size(); ++i) {
      EXPECT_EQ(s.Elems[i].Name, std::to_string(i));
      fields.push_back(s.Elems[i].Text);
    }
    out.records.push_back(fields);
    out.raws.push_back(s.Raw);
  }
  out.err = r.Err();
  return out;
}

// An empty separator means the default comma. Some literals are split, as in "\xC2\xA7" "b",
// because a hex escape would take the following b as one more digit.
TEST(CSV, Records) {
  struct Case {
    std::string name, input, sep;
    Records want;
  } cases[] = {
      {"three fields", "H,1,2\n", "", {{"H", "1", "2"}}},
      {"variable widths, no final line end",
       "H,1\nD,1,2,3\nT",
       "",
       {{"H", "1"}, {"D", "1", "2", "3"}, {"T"}}},
      {"CR LF and empty lines skipped", "a,b\r\n\r\n\nc,d\r\n", "", {{"a", "b"}, {"c", "d"}}},
      {"leading blanks kept", " a, b ,c", "", {{" a", " b ", "c"}}},
      {"empty fields", ",,\n", "", {{"", "", ""}}},
      {"quoted separator, quote and line break",
       "\"a,b\",\"say \"\"hi\"\"\",\"x\r\ny\"\nz\n",
       "",
       {{"a,b", "say \"hi\"", "x\r\ny"}, {"z"}}},
      {"empty quoted field", "\"\",a\n", "", {{"", "a"}}},
      {"tab separator", "a\tb,c\n", "\t", {{"a", "b,c"}}},
      {"first character of the separator text", "a;b|c\n", ";|", {{"a", "b|c"}}},
      {"multi-byte separator",
       "a\xC2\xA7"
       "b\n",
       "\xC2\xA7",
       {{"a", "b"}}},
      {"empty input", "", "", {}},
      {"byte-order mark at the start skipped", "\xEF\xBB\xBFH,1\n", "", {{"H", "1"}}},
      {"byte-order mark elsewhere kept",
       "a\n\xEF\xBB\xBF"
       "b\n",
       "",
       {{"a"},
        {"\xEF\xBB\xBF"
         "b"}}},
      {"byte-order mark alone", "\xEF\xBB\xBF", "", {}},
  };
  for (const Case& c : cases) {
    auto out = readCsv(c.input, c.sep);
    EXPECT_TRUE(out.err.ok()) << c.name << ": " << out.err.text();
    EXPECT_EQ(out.records, c.want) << c.name;
  }
}

TEST(CSV, RawJoinsFieldsWithBar) {
  auto out = readCsv("H,1,2\n\"a|b\",c\n");
  // A bar inside a field is not escaped, so the raw text cannot be split back into the same
  // fields.
  EXPECT_EQ(out.raws, (std::vector<std::string>{"H|1|2", "a|b|c"}));
}

TEST(CSV, SetSepChangesOnlyWithText) {
  std::string text = "a;b,c\nd;e,f\n";
  parser::StringSource src(text);
  parser::CSV r(src, ";");
  r.SetSep("");
  ASSERT_TRUE(r.Scan());
  EXPECT_EQ(r.Segment().Raw, "a|b,c");
  // Takes effect from the next record: the second line is split at its comma and keeps its
  // semicolon.
  r.SetSep(",");
  ASSERT_TRUE(r.Scan());
  EXPECT_EQ(r.Segment().Raw, "d;e|f");
}

TEST(CSV, QuotingErrorsNameLineAndColumn) {
  struct Case {
    std::string name, input, want;
    size_t recordsBefore;
  } cases[] = {
      {"bare quote", "a,b\nc,d\"e\n",
       "parser: parse error on line 2, column 4: bare \" in non-quoted field", 1},
      {"text after closing quote", "\"a\"b,c\n",
       "parser: parse error on line 1, column 4: extraneous or missing \" in quoted field", 0},
      {"quote never closed", "x\ny,\"abc\nmore\n",
       "parser: parse error on line 2, column 3: quoted field not closed", 1},
  };
  for (const Case& c : cases) {
    auto out = readCsv(c.input);
    EXPECT_EQ(out.err.text(), c.want) << c.name;
    EXPECT_EQ(out.records.size(), c.recordsBefore) << c.name;
  }
}

TEST(CSV, UnclosedQuoteOverHugeInputIsBounded) {
  std::string text = "\"" + std::string(parser::CSV::kMaxRecord / 64, 'x');
  std::string input;
  // Only the first line keeps the opening quote, so all 70 lines belong to one field. At 256 KiB
  // each they make about 17.5 MiB, just over the limit of 16 MiB.
  for (int i = 0; i < 70; ++i) input += text.substr(i == 0 ? 0 : 1) + "\n";
  auto out = readCsv(input);
  EXPECT_FALSE(out.err.ok());
  EXPECT_EQ(out.err.text(), "parser: csv record longer than 16 MiB");
}

TEST(CSV, FieldCountIsBounded) {
  // Every field costs far more memory than its separator: past kMaxFields
  // a record ends the scan instead.
  const size_t max = parser::CSV::kMaxFields;
  // One comma fewer than the limit gives exactly the limit: 65535 commas separate 65536 fields.
  auto fits = readCsv("a,b\n" + std::string(max - 1, ',') + "\nc\n");
  EXPECT_TRUE(fits.err.ok()) << fits.err.text();
  ASSERT_EQ(fits.records.size(), 3u);
  EXPECT_EQ(fits.records[1].size(), max);
  // The first count is one field too many. The second stays below 16 MiB of text, so it is the
  // field limit that ends the scan and not the record length.
  for (size_t commas : {max, size_t{16'000'000}}) {
    auto out = readCsv("a,b\n" + std::string(commas, ',') + "\nc\n");
    EXPECT_EQ(out.err.text(), "parser: csv record with more than 65536 fields") << commas;
    EXPECT_EQ(out.records.size(), 1u) << commas;
  }
}

TEST(CSV, LongFieldsDoNotStayInMemory) {
  // Record i has a long field at column i: the reader reuses its field
  // strings record after record, but none may keep a long field's storage.
  std::string input;
  for (int i = 0; i < 200; ++i) {
    std::string record;
    for (int col = 0; col < 200; ++col) {
      if (col > 0) record += ',';
      record += col == i ? std::string(64 * 1024, 'v') : "s";
    }
    input += record + "\n";
  }
  parser::StringSource src(input);
  parser::CSV r(src, ",");
  // Taken once the input and the reader exist, so that the difference shows only what scanning
  // adds.
  size_t before = testsupport::heapInUse();
  int records = 0;
  while (r.Scan()) ++records;
  ASSERT_TRUE(r.Err().ok()) << r.Err().text();
  ASSERT_EQ(records, 200);
  // Measured while the reader is still alive, so what it holds on to counts. The min() below keeps
  // the unsigned difference at 0 if the heap has shrunk.
  size_t now = testsupport::heapInUse();
  // 12.5 MiB of long fields; one record's worth stays as the reader's buffers.
  EXPECT_LT(now - std::min(now, before), size_t{2} << 20);
}

}  // namespace
