/*
 * Checks how single lines of FTP directory listings turn into entries, or into an exact error text
 * when they cannot. Tables of Case rows go through one parser each and end in check, which
 * compares either the fields of the entry or the error. The LIST tests pass a fixed current year,
 * so lines without a year give the same result whenever the suite runs. Two further tests cover
 * which names count as plain and how a Scanner uses up its text from one call to the next.
 */
#include "ftp/parse.h"

#include <gtest/gtest.h>

#include "ftp/scanner.h"

namespace ftp {
namespace {

using namespace std::chrono;

// Lines that show a clock time have no year of their own and take this one: "Jul  4 15:25" is
// expected as 2024-07-04 15:25.
constexpr int kYear = 2024;  // the "current" year of every case

// No time zone is applied, so the rows expect listed times to be read as UTC. The defaults of zero
// serve lines that give a date alone.
sys_seconds at(int y, int mon, int d, int h = 0, int min = 0, int s = 0) {
  return sys_days{year{y} / mon / d} + hours{h} + minutes{min} + seconds{s};
}

// ZeroTime is what a line without any time must yield, as in "1024 short.txt".
Entry entry(std::string name, EntryType type, std::uint64_t size, sys_seconds t = ZeroTime) {
  return Entry{std::move(name), type, size, t};
}

struct Case {
  std::string line;
  Entry want;
  std::string err;  // empty: `want` is expected
};

// A failed ASSERT returns from this helper only, so the loops that call it still go on to their
// next row. It also keeps the lines below it from reading a value, or an error, that the result
// does not hold.
void check(const Case& c, const base::Result<Entry>& got) {
  if (c.err.empty()) {
    ASSERT_TRUE(got) << c.line << ": " << got.error().text();
    EXPECT_EQ(got->Name, c.want.Name) << c.line;
    EXPECT_EQ(got->Type, c.want.Type) << c.line;
    EXPECT_EQ(got->Size, c.want.Size) << c.line;
    EXPECT_EQ(got->Time, c.want.Time) << c.line;
  } else {
    ASSERT_FALSE(got) << c.line;
    EXPECT_EQ(got.error().text(), c.err) << c.line;
  }
}

const std::string kUnsupported = "Unsupported LIST line";

TEST(ParseMLSD, Table) {
  // The facts are lenient in places and strict in others. Names of facts match in either case,
  // "Size=0x10" is read as 16, and a size that is no number becomes 0. A missing or unfamiliar
  // type gives a plain file. A bad time fails the whole line, though, as does a fact without a
  // name or without an equals sign.
  const Case cases[] = {
      {"type=file;size=1024;modify=20190704152501; in.x12",
       entry("in.x12", EntryType::File, 1024, at(2019, 7, 4, 15, 25, 1)), ""},
      {"type=cdir;modify=20190704152501; .",
       entry(".", EntryType::Folder, 0, at(2019, 7, 4, 15, 25, 1)), ""},
      {"Type=pdir;Size=0x10; ..", entry("..", EntryType::Folder, 16), ""},
      {"type=dir;unique=801g4804045; sub dir", entry("sub dir", EntryType::Folder, 0), ""},
      {"type=OS.unix=slink:/x;size=7; link", entry("link", EntryType::File, 7), ""},
      {"size=huge;modify=20190704152501.123; a b",
       entry("a b", EntryType::File, 0, at(2019, 7, 4, 15, 25, 1)), ""},
      {"type=file;modify=2019070415250; x",
       {},
       "parsing time \"2019070415250\": not a valid date and time"},
      {"type=file;modify=20190231000000; x",
       {},
       "parsing time \"20190231000000\": not a valid date and time"},
      {"type=file;=x; name", {}, kUnsupported},
      {"type=file;size; name", {}, kUnsupported},
      {"no facts here", {}, kUnsupported},
      {"type=file;size=1", {}, kUnsupported},
      {"a b;c=d; e", {}, kUnsupported},
  };
  for (const auto& c : cases) check(c, parseRFC3659ListLine(c.line));
}

TEST(ParseListLine, Table) {
  // Only the last two digits of a year reach the date parser, as the GMT texts in the errors show,
  // so 1968 is expected back as 2068. Folders and links report size 0 whatever the line says. Once
  // a line has the shape of a known format, a bad field gives its own error, such as the one for
  // "20x8", and not the general unsupported one. In DOS times 12:05AM is 00:05 and 03:25PM is
  // 15:25.
  const Case cases[] = {
      // Unix ls
      {"-rw-r--r--   1 owner group  2048 Jul  4 15:25 in.x12",
       entry("in.x12", EntryType::File, 2048, at(kYear, 7, 4, 15, 25)), ""},
      {"-rw-r--r-- 1 owner group 2048 Jul 4 2017 in.x12",
       entry("in.x12", EntryType::File, 2048, at(2017, 7, 4)), ""},
      {"-rw-r--r-- 1 owner group 2048 jul 4 1968 old",
       entry("old", EntryType::File, 2048, at(2068, 7, 4)), ""},
      {"-rw-r--r-- 1 owner group 2048 Jul 4 17 in.x12", {}, "Invalid year format in time string"},
      {"-rw-r--r-- 1 owner group 2048 Jul 32 2017 x",
       {},
       "parsing time \"32 Jul 17 00:00 GMT\": not a valid date and time"},
      {"-rw-r--r-- 1 owner group 2048 Jly 4 2017 x",
       {},
       "parsing time \"4 Jly 17 00:00 GMT\": not a valid date and time"},
      {"-rw-r--r-- 1 owner group 2048 Jul 4 25:00 x",
       {},
       "parsing time \"4 Jul 24 25:00 GMT\": not a valid date and time"},
      {"-rw-r--r-- 1 owner group 20x8 Jul 4 2017 x", {}, "parsing \"20x8\": invalid syntax"},
      {"drwxr-xr-x 2 owner group 4096 Dec 31 23:59 sub folder",
       entry("sub folder", EntryType::Folder, 0, at(kYear, 12, 31, 23, 59)), ""},
      {"lrwxrwxrwx 1 owner group 7 Jan 1 2020 link -> target",
       entry("link -> target", EntryType::Link, 0, at(2020, 1, 1)), ""},
      {"crw-r--r-- 1 owner group 7 Jan 1 2020 dev", {}, "Unknown entry type"},
      {"-rw-r--r-- 1 owner group 2048 Jul 4 2017 naïve ünïcode.x12",
       entry("naïve ünïcode.x12", EntryType::File, 2048, at(2017, 7, 4)), ""},
      // Servers that put "folder 0" or a link count of 0 where ls has its fields
      {"drwxr-xr-x folder 0 Jul 4 2017 archive",
       entry("archive", EntryType::Folder, 0, at(2017, 7, 4)), ""},
      {"-rw-r--r--   0 2048 owner Jul 4 2017 in.x12",
       entry("in.x12", EntryType::File, 2048, at(2017, 7, 4)), ""},
      {"-rw-r--r--   0 user group 2048 Jul 4 15:25 hosted.x12",
       entry("hosted.x12", EntryType::File, 2048, at(kYear, 7, 4, 15, 25)), ""},
      // DOS / Windows
      {"07-04-19  03:25PM       <DIR>          archive",
       entry("archive", EntryType::Folder, 0, at(2019, 7, 4, 15, 25)), ""},
      {"07-04-19  12:05AM                 12 midnight.txt",
       entry("midnight.txt", EntryType::File, 12, at(2019, 7, 4, 0, 5)), ""},
      {"2019-07-04  15:25              2048 in.x12",
       entry("in.x12", EntryType::File, 2048, at(2019, 7, 4, 15, 25)), ""},
      {"1024 short.txt", entry("short.txt", EntryType::File, 1024), ""},
      {"<DIR> d", entry("d", EntryType::Folder, 0), ""},
      {"07-04-19  13:25PM       <DIR>          archive", {}, kUnsupported},
      // Nothing known
      {"total 12", {}, kUnsupported},
      {"hello", {}, kUnsupported},
      {"", {}, kUnsupported},
      {"-rw-r--r-- 1 owner group", {}, kUnsupported},
  };
  for (const auto& c : cases) check(c, parseListLine(c.line, kYear));
}

TEST(ParseListLine, EachParserAloneKnowsOnlyItsFormat) {
  // The link count of 0 decides here: the last check has the same layout with a count of 1, and
  // parseHostedFTPLine refuses it.
  const std::string hosted = "-rw-r--r--   0 user group 2048 Jul 4 15:25 hosted.x12";
  EXPECT_TRUE(parseLsListLine(hosted, kYear).error().is(errUnsupportedListLine));
  EXPECT_TRUE(parseDirListLine(hosted).error().is(errUnsupportedListLine));
  EXPECT_TRUE(parseHostedFTPLine(hosted, kYear));
  EXPECT_TRUE(parseHostedFTPLine("-rw-r--r-- 1 user group 2048 Jul 4 15:25 x", kYear)
                  .error()
                  .is(errUnsupportedListLine));
}

TEST(IsPlainName, Table) {
  for (std::string ok : {"in.x12", "a b", "naïve", "...", ".hidden"})
    EXPECT_TRUE(isPlainName(ok)) << ok;
  // The explicit length of 3 keeps the NUL and the "b" after it; built from the bare literal, the
  // string would end at "a" and be a plain name.
  for (std::string bad : std::vector<std::string>{"", ".", "..", "../x", "a/b", "/abs", "a\\b",
                                                  std::string("a\0b", 3)}) {
    EXPECT_FALSE(isPlainName(bad)) << bad;
  }
}

TEST(Scanner, FieldsAndRest) {
  Scanner s("  one two   three  rest of it");
  EXPECT_EQ(s.Next(), "one");
  auto f = s.NextFields(2);
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[0], "two");
  EXPECT_EQ(f[1], "three");
  // Of the two blanks after "three" one is gone and one is kept, so a file name that begins with a
  // blank can survive the split.
  EXPECT_EQ(s.Remaining(), " rest of it");
  // Remaining has not used anything up, so the three words are still there. Asking for five yields
  // the three that exist, and after that Next returns an empty string.
  EXPECT_EQ(s.NextFields(5).size(), 3u);
  EXPECT_EQ(s.Next(), "");
}

}  // namespace
}  // namespace ftp
