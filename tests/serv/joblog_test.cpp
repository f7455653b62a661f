/*
 * Checks the CSV job log from both sides: the exact bytes and time stamps that are written, and
 * the rows that csvtail::Read, tail and readNew give back. Files are made in a temporary folder,
 * either through the logging code or raw with writeFile when they must be malformed. Read parses
 * from the start and serves as the reference for tail, which must give the same rows from the end
 * of the file. readNew instead follows a growing file by an offset that the caller keeps between
 * calls.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <regex>

#include "base/timefmt.h"
#include "csvtail/csvtail.h"
#include "serv/job.h"
#include "support/tempdir.h"

namespace {

using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

TEST(JobLog, RowsAreByteExact) {
  TempDir dir;
  serv::Job job;
  job.prefix = dir / "orders";
  // The message gets a blank in front and padding behind, and the leading blank is what forces the
  // quotes around it. Empty fields stay bare, so the second row ends in two commas.
  job.Log("copy", "/in/a,b.edi", "/out/\"q\".edi");
  job.Log("a message of exactly 35 characters", "", "");

  std::string text = readFile(dir / "orders.csv");
  std::regex row(
      R"(\d{4}/\d\d/\d\d (0[1-9]|1[0-2]):\d\d:\d\d," copy                           ","/in/a,b.edi","/out/""q"".edi"\r\n)"
      R"(\d{4}/\d\d/\d\d (0[1-9]|1[0-2]):\d\d:\d\d," a message of exactly 35 characters ",,\r\n)");
  // regex_match has to cover the whole text, so a stray byte or a third row fails too.
  EXPECT_TRUE(std::regex_match(text, row)) << text;
}

TEST(JobLog, TimestampUsesTwelveHourClock) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  std::tm tm{};
  // tm_year counts from 1900 and tm_mon from 0, so 124, 2 and 5 mean 2024/03/05.
  tm.tm_year = 124;
  tm.tm_mon = 2;
  tm.tm_mday = 5;
  tm.tm_hour = 17;
  tm.tm_min = 4;
  tm.tm_sec = 9;
  auto evening = std::chrono::system_clock::from_time_t(::timegm(&tm));
  tm.tm_hour = 5;
  auto morning = std::chrono::system_clock::from_time_t(::timegm(&tm));
  tm.tm_hour = 0;
  auto midnight = std::chrono::system_clock::from_time_t(::timegm(&tm));
  // The job log stamp carries no AM or PM: 17:04:09 and 05:04:09 give the same text, and midnight
  // shows as 12. Rows can therefore not be sorted by their stamp; the process log keeps 24 hours.
  EXPECT_EQ(base::jobLogStamp(evening), "2024/03/05 05:04:09");
  EXPECT_EQ(base::jobLogStamp(morning), "2024/03/05 05:04:09");
  EXPECT_EQ(base::jobLogStamp(midnight), "2024/03/05 12:04:09");
  EXPECT_EQ(base::processLogStamp(evening), "2024/03/05 17:04:09");
}

TEST(JobLog, FieldQuoting) {
  // A field is quoted when it starts with white space, including a tab or a UTF-8 no-break space,
  // or contains a comma, a quote or a line feed. Inside quotes a quote is doubled and a line feed
  // becomes CR LF.
  struct Case {
    csvtail::Record row;
    const char* csv;
  } cases[] = {
      {{"a", "", "b"}, "a,,b\r\n"},
      {{" lead", "x"}, "\" lead\",x\r\n"},
      {{"\tx", "\xC2\xA0nbsp"}, "\"\tx\",\"\xC2\xA0nbsp\"\r\n"},
      {{"line1\nline2"}, "\"line1\r\nline2\"\r\n"},
      {{"say \"hi\""}, "\"say \"\"hi\"\"\"\r\n"},
      {{"a,b"}, "\"a,b\"\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(csvtail::formatRecord(c.row), c.csv);
}

TEST(JobLog, ReadReturnsNewestFirstWithinLimit) {
  TempDir dir;
  std::string path = dir / "big.csv";
  for (int i = 1; i <= 1000; ++i) {
    // Add returns an error that is empty on success, hence the ASSERT_FALSE.
    ASSERT_FALSE(csvtail::Add(path, {std::to_string(i), " msg ", "multi\nline", ""}));
  }
  auto rows = csvtail::Read(path, 500);
  ASSERT_TRUE(rows) << rows.error().text();
  ASSERT_EQ(rows->size(), 500u);
  EXPECT_EQ((*rows)[0][0], "1000");
  // Of rows 1 to 1000 the newest 500 are 1000 down to 501, so index 499 holds 501.
  EXPECT_EQ((*rows)[499][0], "501");
  EXPECT_EQ((*rows)[0][1], " msg ");
  // The line feed was written as CR LF and must come back as a plain line feed.
  EXPECT_EQ((*rows)[0][2], "multi\nline");

  auto none = csvtail::Read(path, 0);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

TEST(JobLog, ReadErrors) {
  TempDir dir;
  // The first record fixes the number of fields for those after it. Columns count from 1: in a,b"c
  // the quote is the 4th character. The open quote is reported at column 8, where the line feed
  // follows seven characters.
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"a,b\r\nc\r\n", "record on line 2: wrong number of fields"},
      {"a,b\"c\n", "parse error on line 1, column 4: bare \" in non-quoted field"},
      {"\"a\"x,b\n", "parse error on line 1, column 4: extraneous or missing \" in quoted-field"},
      {"\"open,b\n", "parse error on line 1, column 8: extraneous or missing \" in quoted-field"},
  };
  for (const auto& c : cases) {
    writeFile(dir / "bad.csv", c.text);
    auto rows = csvtail::Read(dir / "bad.csv", 10);
    ASSERT_FALSE(rows) << c.text;
    EXPECT_EQ(rows.error().text(), c.error);
  }
  EXPECT_FALSE(csvtail::Read(dir / "missing.csv", 10));
}

// Files of job-log form that stress the search for record boundaries from the
// end: quoted line feeds, doubled quotes, empty lines and records longer than
// the first block read.
std::string tailCase(int rows, size_t longField) {
  std::string text;
  for (int i = 1; i <= rows; ++i) {
    std::string note = i % 7 == 0 ? "two\nlines, \"quoted\"" : "";
    // The long field replaces the quoted note when both apply, as in row 77. Odd rows get x and
    // even rows quotes, which formatRecord doubles: 70000 quotes in row 22 take 140000 bytes plus
    // the enclosing pair.
    if (i % 11 == 0) note = std::string(longField, i % 2 ? 'x' : '"');
    text += csvtail::formatRecord({std::to_string(i), " msg ", note, ""});
    if (i % 13 == 0) text += "\r\n";
  }
  return text;
}

TEST(JobLog, TailEqualsReadOnWellFormedFiles) {
  TempDir dir;
  std::string path = dir / "log.csv";
  // The cases cover an empty file, limits below and above the number of rows, and long fields.
  // With 12 rows and limit 1, the wanted row 12 stands right behind row 11 and its 200000
  // characters.
  struct Case {
    int rows;
    size_t longField;
    int limit;
  } cases[] = {
      {0, 0, 500},     {1, 0, 500},       {40, 10, 3},       {1000, 10, 500},   {1000, 10, 1},
      {20, 300000, 2}, {20, 300000, 500}, {5000, 100, 2000}, {30, 70000, 1000}, {12, 200000, 1},
  };
  for (const auto& c : cases) {
    writeFile(path, tailCase(c.rows, c.longField));
    auto want = csvtail::Read(path, c.limit);
    auto got = csvtail::tail(path, c.limit);
    // Both results must hold before the next line dereferences them; the empty file is no error
    // either.
    ASSERT_TRUE(want && got) << c.rows << " rows, limit " << c.limit;
    EXPECT_EQ(*got, *want) << c.rows << " rows, limit " << c.limit;
  }
}

TEST(JobLog, TailParsesOnlyTheEndOfTheFile) {
  TempDir dir;
  std::string path = dir / "log.csv";
  // A head that no CSV reader accepts, then well-formed rows: only a reader
  // that starts near the end returns them.
  std::string head;
  while (head.size() < 4 * 1024 * 1024) head += "bad\"quote,\"x\"y\r\n";
  writeFile(path, head + tailCase(800, 10));
  EXPECT_FALSE(csvtail::Read(path, 500));
  auto rows = csvtail::tail(path, 500);
  ASSERT_TRUE(rows) << rows.error().text();
  ASSERT_EQ(rows->size(), 500u);
  EXPECT_EQ(rows->front()[0], "800");
  // The newest row 800 comes first, so the 500th is 800 - 499 = 301.
  EXPECT_EQ(rows->back()[0], "301");

  EXPECT_FALSE(csvtail::tail(dir / "missing.csv", 10));
  auto none = csvtail::tail(path, 0);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  writeFile(path, "a,b\r\n\"open,b\r\n");
  EXPECT_FALSE(csvtail::tail(path, 10)) << "an unterminated quote at the end is an error";
}

TEST(JobLog, ViewAndClear) {
  TempDir dir;
  serv::Job job;
  job.prefix = dir / "j";
  // A job that has not logged yet has an empty view, not an error.
  EXPECT_TRUE(job.LogView(500).empty());
  job.Log("log", "first", "");
  job.Log("log", "second", "");
  auto view = job.LogView(500);
  ASSERT_EQ(view.size(), 2u);
  EXPECT_EQ(view[0][2], "second");
  job.ClearLog();
  EXPECT_TRUE(job.LogView(500).empty());
  job.Log("log", "third", "");
  EXPECT_EQ(job.LogView(500).size(), 1u);
}

}  // namespace

// Following a log: each read returns the rows added since the last one,
// never a row cut in half, and starts over when the file was cleared.
TEST(JobLog, ReadNewFollowsAppendsAndRestarts) {
  TempDir dir;
  std::string path = dir / "f.csv";
  // readNew reads the offset and moves it forward, so the same variable has to be passed to each
  // call on this file.
  std::uint64_t offset = 0;
  bool restarted = false;
  EXPECT_FALSE(csvtail::readNew(path, offset, restarted)) << "no file yet";

  ASSERT_FALSE(csvtail::Add(path, {"t1", " a ", "x", ""}));
  ASSERT_FALSE(csvtail::Add(path, {"t2", " b ", "line\nbreak", ""}));
  auto rows = csvtail::readNew(path, offset, restarted);
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 2u);
  // Rows come in file order here, oldest first, unlike those of Read and tail.
  EXPECT_EQ((*rows)[1][2], "line\nbreak");
  EXPECT_EQ(offset, std::filesystem::file_size(path));
  EXPECT_TRUE(csvtail::readNew(path, offset, restarted)->empty());

  // A row still being written (here: cut inside its quoted field) waits.
  std::string whole = csvtail::formatRecord({"t3", " c ", "tail", ""});
  // The first seven characters end inside the quoted " c ". The offset must stay in front of them,
  // or the next read would lose the start of the row. The temporary stream closes at the end of
  // the statement, so the bytes are in the file before the read.
  std::ofstream(path, std::ios::app) << whole.substr(0, 7);
  EXPECT_TRUE(csvtail::readNew(path, offset, restarted)->empty());
  std::ofstream(path, std::ios::app) << whole.substr(7);
  rows = csvtail::readNew(path, offset, restarted);
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0][2], "tail");

  // Bounded: only the rows before `upTo`.
  std::uint64_t before = offset;
  ASSERT_FALSE(csvtail::Add(path, {"t4", " d ", "", ""}));
  // The file size between the two appends is a row border, so the read up to it returns t4 and
  // leaves t5 behind.
  std::uint64_t mid = std::filesystem::file_size(path);
  ASSERT_FALSE(csvtail::Add(path, {"t5", " e ", "", ""}));
  rows = csvtail::readNew(path, offset, restarted, mid);
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0][0], "t4");
  EXPECT_GT(offset, before);

  // Cleared and begun again.
  std::filesystem::remove(path);
  ASSERT_FALSE(csvtail::Add(path, {"t6", " f ", "", ""}));
  // The new file holds a single row and is shorter than the old offset. Reading from that offset
  // would miss t6, so the read has to begin at the start again.
  rows = csvtail::readNew(path, offset, restarted);
  EXPECT_TRUE(restarted);
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0][0], "t6");
}
