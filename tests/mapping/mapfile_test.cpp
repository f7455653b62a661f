#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "mapping/map.h"
#include "support/tempdir.h"

namespace {

using mapping::ItemType;
using mapping::Map;

const std::string kHeader = "u,n,input,X12,csv,004010,850,false,,~,*,:,\n";

// src is gone by the time a caller looks at the result, so the map must not refer back to it.
base::Result<Map> load(const std::string& text) {
  parser::StringSource src(text);
  return mapping::Load(src);
}

std::string save(const Map& m) {
  std::string out;
  m.Save(out);
  return out;
}

TEST(MapFile, RoundTripIsByteForByte) {
  std::string path = std::string(VEMO_SOURCE_DIR) + "/tests/mapping/data/every_rule.tmap";
  std::string text = testsupport::readFile(path);
  auto m = mapping::LoadFile(path);
  ASSERT_TRUE(m) << m.error().text();
  EXPECT_EQ(m->fileName(), path);
  EXPECT_EQ(save(*m), text);

  EXPECT_EQ(m->Name, "Orders, inbound");
  EXPECT_TRUE(m->DetectSep);
  EXPECT_EQ(m->CSVSep, "tab");
  ASSERT_EQ(m->Items.size(), 10u);
  const auto& i = m->Items;
  EXPECT_EQ(i[0]->Lookups, std::vector<int>{-1});
  // A lookup of -1 is no item's ID: it marks the segment as the start of a loop.
  EXPECT_TRUE(i[0]->IsLoopStart());
  EXPECT_EQ(i[0]->MappedName, "HDR");
  EXPECT_EQ(i[2]->ID, 3);
  EXPECT_EQ(i[2]->Type, ItemType::Element);
  EXPECT_EQ(i[2]->MappedName, "PO Number (1)");
  EXPECT_EQ(i[3]->Name, "N1 Name, Party");
  EXPECT_EQ(i[5]->Function, "{{ .Substitute \"A=1,B=2\" .Input }}");
  EXPECT_EQ(i[5]->Spread, 2);
  EXPECT_EQ(i[6]->Lookups, (std::vector<int>{3, 6}));
  EXPECT_EQ(i[7]->Type, ItemType::SubElement);
  EXPECT_EQ(i[7]->Function, "\\.");
  EXPECT_EQ(i[7]->MappedName, " lead");
  EXPECT_EQ(i[8]->Name, " leading blank");
  EXPECT_EQ(i[8]->MappedName, "two\nlines");
  EXPECT_EQ(m->maxID(), 10);

  // SaveFile returns an error that is false on success. Saving also moves the map to the new path,
  // so fileName() no longer gives the file it was loaded from.
  testsupport::TempDir dir;
  ASSERT_FALSE(m->SaveFile(dir / "copy.tmap"));
  EXPECT_EQ(testsupport::readFile(dir / "copy.tmap"), text);
  EXPECT_EQ(m->fileName(), dir / "copy.tmap");
}

TEST(MapFile, ReadingRules) {
  // The ID may have blanks on both sides, quoted or not. The empty part in "3||7" is skipped,
  // brackets around a mapped name are taken off but not required, and TRUE in capitals does not
  // turn DetectSep on.
  auto m = load("  u , n,input,X12,csv,004010,850,TRUE,,~,*,:,\n\n" +
                std::string("\"    12\",E,,x,,0,3||7,[a]\n") + "  13 ,S,,y,,1,-1,plain\n" +
                "14,X,,\"z\"\"q\",,0,,[]\n");
  ASSERT_TRUE(m) << m.error().text();
  EXPECT_EQ(m->UUID, "u ");  // leading blanks go, trailing ones stay
  EXPECT_EQ(m->Name, "n");
  EXPECT_FALSE(m->DetectSep);
  ASSERT_EQ(m->Items.size(), 3u);
  EXPECT_EQ(m->Items[0]->ID, 12);
  EXPECT_EQ(m->Items[0]->Lookups, (std::vector<int>{3, 7}));
  EXPECT_EQ(m->Items[1]->ID, 13);
  EXPECT_EQ(m->Items[1]->Type, ItemType::Segment);
  EXPECT_EQ(m->Items[1]->MappedName, "plain");
  EXPECT_TRUE(m->Items[1]->IsLoopStart());
  EXPECT_EQ(m->Items[2]->Type, ItemType::Segment);  // any other letter is a segment
  EXPECT_EQ(m->Items[2]->Name, "z\"q");
  EXPECT_EQ(m->Items[2]->MappedName, "");
  EXPECT_EQ(m->maxID(), 14);
  // Saved again, an element's ID gets its four blanks and quotes.
  std::string out = save(*m);
  // Saving writes one fixed form, so loosely written input does not come back as it was: 3||7
  // becomes 3|7 and plain gains its brackets.
  EXPECT_NE(out.find("\n\"    12\",E,,x,,0,3|7,[a]\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\n13,S,,y,,1,-1,[plain]\n"), std::string::npos) << out;
}

// A map that fails to load is named with the line at fault; items keep the
// line they came from, blank lines and quoted line breaks counted.
TEST(MapFile, LoadFileErrorsNameTheMapAndItsLine) {
  testsupport::TempDir dir;
  struct Case {
    std::string text, error;
  };
  const Case cases[] = {
      {"", "EOF: the file is empty"},
      {kHeader + "1,S,,x,,0,,\n\n\"    2\",E,,\"a\nb\",,0,,\n3,S,,x\n",
       "line 6: got 4 fields, expected 8 fields"},
      {kHeader + "1,S,,x,,z,,\n", "line 2: strconv.Atoi: parsing \"z\": invalid syntax"},
      {kHeader + "1,S,,\"open\n",
       "parser: parse error on line 2, column 6: quoted field not closed"},
  };
  for (const Case& c : cases) {
    testsupport::writeFile(dir / "orders.tmap", c.text);
    auto m = mapping::LoadFile(dir / "orders.tmap");
    ASSERT_FALSE(m) << c.text;
    EXPECT_EQ(m.error().text(), "map \"" + (dir / "orders.tmap") + "\": " + c.error);
  }
  // The same layout as the second case above, now with a complete last record: an item that spans
  // two lines keeps the first of them, 4.
  auto m = load(kHeader + "1,S,,x,,0,,\n\n\"    2\",E,,\"a\nb\",,0,,\n3,S,,x,,0,,\n");
  ASSERT_TRUE(m) << m.error().text();
  EXPECT_EQ(m->Items[0]->Line, 2);
  EXPECT_EQ(m->Items[1]->Line, 4);
  EXPECT_EQ(m->Items[2]->Line, 6);
}

TEST(MapFile, LoadErrors) {
  struct Case {
    std::string text;
    std::string error;
  };
  // An empty error means the text must load. Columns count bytes from 1, so in the last case the
  // quote after three odd bytes and a comma is at column 5; that string needs its explicit length
  // because it begins with a zero byte, where a plain literal would end. Numbers after the ID are
  // stricter than the ID: a trailing blank, or a blank after the bar in a lookup list, is an
  // error.
  const Case cases[] = {
      {"", "EOF"},
      {"\n\n", "EOF"},
      {"u,n,input,X12,csv,004010,850,false,,~,*,:\n", "line 1: got 12 fields, expected 13 fields"},
      {kHeader + "1,S,,x,,0,\n", "line 2: got 7 fields, expected 8 fields"},
      {kHeader + "1,S,,x,,0,,,\n", "line 2: got 9 fields, expected 8 fields"},
      {kHeader + "x1,S,,x,,0,,\n", "line 2: strconv.Atoi: parsing \"x1\": invalid syntax"},
      {kHeader + "1,S,,x,,,,\n", "line 2: strconv.Atoi: parsing \"\": invalid syntax"},
      {kHeader + "1,S,,x,,z,1|q,\n", "line 2: strconv.Atoi: parsing \"q\": invalid syntax"},
      {kHeader + "1,S,,x,,2.5,,\n", "line 2: strconv.Atoi: parsing \"2.5\": invalid syntax"},
      {kHeader + "99999999999,S,,x,,0,,\n",
       "line 2: strconv.Atoi: parsing \"99999999999\": value out of range"},
      {kHeader + "1,S,,x,, 1,,\n", ""},  // leading blanks of every field go
      {kHeader + "1,S,,x,,1 ,,\n", "line 2: strconv.Atoi: parsing \"1 \": invalid syntax"},
      {kHeader + "1,S,,x,,0,1| 2,\n", "line 2: strconv.Atoi: parsing \" 2\": invalid syntax"},
      {kHeader + "1,S,,a\"b,,0,,\n",
       "parser: parse error on line 2, column 7: bare \" in non-quoted field"},
      {kHeader + "1,S,,\"ab\"c,,0,,\n",
       "parser: parse error on line 2, column 10: extraneous or missing \" in quoted field"},
      {kHeader + "1,S,,\"open,,0,,\n",
       "parser: parse error on line 2, column 6: quoted field not closed"},
      {std::string("\x00\x01\xff,\"", 5),
       "parser: parse error on line 1, column 5: quoted field not closed"},
  };
  for (const Case& c : cases) {
    auto m = load(c.text);
    if (c.error.empty()) {
      // The streamed message is evaluated only when the check fails, so error() is not called on a
      // map that loaded.
      EXPECT_TRUE(m) << c.text << ": " << m.error().text();
      continue;
    }
    ASSERT_FALSE(m) << c.text;
    EXPECT_EQ(m.error().text(), c.error) << c.text;
  }
}

// An error names the line of the record at fault: records span lines when a
// quoted field holds a line break, and empty lines are skipped.
TEST(MapFile, LoadErrorNamesTheLineOfTheRecord) {
  struct Case {
    std::string text;
    int line;
  };
  const Case cases[] = {
      {"u,n\n", 1},
      {kHeader + "1,S,,x,,0,,\n\n2,E,,y,,0,\n", 4},
      {kHeader + "1,S,,\"two\nlines\",,0,,\n2,E,,y,,zz,,\n", 4},
      {kHeader + "1,S,,\"two\nlines\",,0,\n", 2},
      {kHeader + "1,S,,x,,0,,\n2,E,,a\"b,,0,,\n", 3},
  };
  for (const Case& c : cases) {
    parser::StringSource src(c.text);
    auto m = mapping::Load(src);
    ASSERT_FALSE(m) << c.text;
    EXPECT_THAT(m.error().text(), testing::HasSubstr(fmt::format("line {}", c.line))) << c.text;
  }
}

TEST(MapFile, HugeLineEndsWithAnError) {
  std::string text = kHeader + "1,S,,";
  // The record of 100 MiB has no line break at its end, so it is the size limit that must stop the
  // reader, before the fields are counted.
  text.append(100 * 1024 * 1024, 'x');
  auto m = load(text);
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error().text(), "parser: csv record longer than 16 MiB");
}

TEST(MapFile, MissingFileNamesThePath) {
  auto m = mapping::LoadFile("/nonexistent/x.tmap");
  ASSERT_FALSE(m);
  EXPECT_NE(m.error().text().find("/nonexistent/x.tmap"), std::string::npos) << m.error().text();
}

TEST(MapFile, NameWithCommaIsQuotedAndReadBack) {
  Map m;
  m.Name = "a,b";
  m.FlatFormat = "csv";
  // Type, lookups and the other fields are left at their defaults. The expected text shows what
  // those are: a segment, a spread of 0, and no lookups or mapped name, with the comma in the
  // map's name forcing quotes.
  auto item = std::make_unique<mapping::Item>();
  item->ID = 1;
  item->Name = "x";
  m.Items.push_back(std::move(item));
  std::string text = save(m);
  EXPECT_EQ(text, ",\"a,b\",,,csv,,,false,,,,,\n1,S,,x,,0,,\n");
  auto back = load(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->Name, "a,b");
}

}  // namespace
