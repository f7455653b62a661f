/*
 * Exercises the editing operations of a map: creating, placing, moving, cutting, pasting, loop
 * starts, lookups, and the views made from them. Most tests build a map from a compact layout
 * string, apply an edit and compare the layout written back, or the error text if the edit was
 * refused. Creating an item only hands out an ID; the item joins the map when it is inserted or
 * added. The last test mixes the operations at random and checks that the map's rules hold and
 * that it survives saving and loading.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>

#include "maptext.h"
#include "parser/source.h"
#include "validstd/standard.h"
#include "x12fixture.h"

namespace {

using editortest::item;
using editortest::layout;
using editortest::words;
using mapping::Item;
using mapping::ItemType;
using mapping::Map;

// The items of a layout, as a list to hand to Add or Insert.
Map::ItemList group(const std::string& text) {
  // In a layout, S, E and U stand for segment, element and sub-element, followed by the ID. A star
  // marks a loop start without lookups, brackets list the looked-up IDs, and =name gives the
  // mapped name. The items must be moved out because the list owns them and cannot be copied; the
  // emptied map then goes away.
  Map source = layout(text);
  return std::move(source.Items);
}

TEST(MapEdit, NewItemsTakeTheNextID) {
  Map m = layout("S1 E5");
  auto segment = m.NewSegment("N1 Name", "^N1$");
  EXPECT_EQ(segment->ID, 6);
  EXPECT_EQ(segment->Type, ItemType::Segment);
  EXPECT_EQ(segment->Constant, "^N1$");
  // The segment above was never placed, yet its ID 6 is spent: the counter advances when an ID is
  // handed out.
  EXPECT_EQ(m.NewElement("N101")->ID, 7);
  auto sub = m.NewSubElement("C001-01");
  EXPECT_EQ(sub->ID, 8);
  EXPECT_EQ(sub->Type, ItemType::SubElement);
  EXPECT_EQ(m.NewItem(ItemType::Element, "x")->ID, 9);
  // IDs handed out but never placed are not in use.
  m.ResetMaxID();
  // Recounted from the placed items alone: 5 is the highest in S1 E5, so 6 to 9 are free again.
  EXPECT_EQ(m.maxID(), 5);
  Map empty;
  empty.ResetMaxID();
  EXPECT_EQ(empty.maxID(), 0);
}

TEST(MapEdit, PlacingKeepsElementsWithTheirSegment) {
  const std::string base = "S1 E2 E3 S4* U5 U6 S7";
  const std::string segmentPlace =
      "mapping: a segment goes before another segment or at the end, not among the items of one";
  const std::string elementPlace =
      "mapping: an element or sub-element item needs a segment item before it";
  struct Case {
    const char* op;
    int at;  // 0: none (the end)
    const char* items;
    std::string want;  // the layout after, or the error
  };
  // Insert places the group before the given item, or at the end for none. Inserting after a
  // segment skips that segment's own items: after S1 means behind E3, just before S4. A group
  // without a segment joins the one it lands in, while a group with a segment may land only where
  // another segment begins or at the end, or it would take over the items that follow.
  const Case cases[] = {
      {"insert", 4, "S10 E11", "S1 E2 E3 S10 E11 S4* U5 U6 S7"},
      {"insert", 1, "S10", "S10 S1 E2 E3 S4* U5 U6 S7"},
      {"insert", 3, "E10", "S1 E2 E10 E3 S4* U5 U6 S7"},
      {"insert", 0, "E10 U11", "S1 E2 E3 S4* U5 U6 S7 E10 U11"},
      {"insert", 3, "S10", segmentPlace},
      {"insert", 5, "S10 E11", segmentPlace},
      {"insert", 1, "E10", elementPlace},
      {"insert", 5, "E10 S11", "mapping: items that hold a segment must begin with it"},
      {"insert", 2, "E3", "mapping: an item with ID 3 is already in the map"},
      {"insert", 2, "E10 E10", "mapping: an item with ID 10 is already in the map"},
      {"insert", 2, "", "mapping: no item to insert"},
      {"after", 1, "S10", "S1 E2 E3 S10 S4* U5 U6 S7"},
      {"after", 4, "E10", "S1 E2 E3 S4* U5 U6 E10 S7"},
      {"after", 7, "S10 E11", "S1 E2 E3 S4* U5 U6 S7 S10 E11"},
      {"after", 2, "S10", "mapping: InsertAfterSegm needs a segment item"},
      {"add", 0, "S10 E11", "S1 E2 E3 S4* U5 U6 S7 S10 E11"},
      {"add", 0, "U10", "S1 E2 E3 S4* U5 U6 S7 U10"},
  };
  for (const Case& c : cases) {
    // A fresh map for each case, so that the IDs and places in the table refer to the same
    // starting layout.
    Map m = layout(base);
    const Item* at = c.at ? item(m, c.at) : nullptr;
    base::Error err;
    if (std::string(c.op) == "insert") err = m.Insert(at, group(c.items));
    if (std::string(c.op) == "after") err = m.InsertAfterSegm(at, group(c.items));
    if (std::string(c.op) == "add") err = m.Add(group(c.items));
    std::string got = err ? err.text() : words(m);
    EXPECT_EQ(got, c.want) << c.op << " " << c.at << " " << c.items;
    if (err) {
      // The base layout has no mapped names, so it can be compared directly with the text written
      // back.
      EXPECT_EQ(words(m), base) << "a refused change leaves the map as it was";
    }
  }
  Map empty;
  EXPECT_EQ(empty.Add(group("E1")).text(),
            "mapping: an element or sub-element item needs a segment item before it");
  Map m = layout(base);
  Item stranger;
  EXPECT_EQ(m.Insert(&stranger, group("S10")).text(), "mapping: the item is not in the map");
  // Placed items raise maxID so that new items stay unique.
  ASSERT_FALSE(m.Add(group("S40")));
  // The group brought its own ID 40, which the map's counter had not handed out; placing it lifts
  // the counter, so the next ID is 41.
  EXPECT_EQ(m.NewElement("x")->ID, 41);
}

// A segment moves together with its items, an element alone. Moving S1 to the end takes E2 along,
// and S5 goes on looking up item 2 although that item now stands behind it. Moving an item before
// itself changes nothing.
TEST(MapEdit, MoveKeepsIDsAndLookups) {
  const std::string base = "S1 E2=a S3* E4 S5[2] E6";
  struct Case {
    int item, before;  // before 0: to the end
    std::string want;
  };
  const Case cases[] = {
      {3, 1, "S3* E4 S1 E2 S5[2] E6"},
      {1, 0, "S3* E4 S5[2] E6 S1 E2"},
      {4, 6, "S1 E2 S3* S5[2] E4 E6"},
      {2, 2, "S1 E2 S3* E4 S5[2] E6"},
      {3, 4, "mapping: a segment cannot move among its own items"},
      {5, 2,
       "mapping: a segment goes before another segment or at the end, not among the items "
       "of one"},
      {2, 1, "mapping: an element or sub-element item needs a segment item before it"},
  };
  for (const Case& c : cases) {
    Map m = layout(base);
    base::Error err = m.Move(item(m, c.item), c.before ? item(m, c.before) : nullptr);
    EXPECT_EQ(err ? err.text() : words(m), c.want) << c.item << " before " << c.before;
    if (err) {
      // The base is passed through a layout first because the text written back leaves out mapped
      // names: "E2=a" comes back as "E2".
      EXPECT_EQ(words(m), words(layout(base)));
    }
  }
}

TEST(MapEdit, DeleteAndCutDropLookupsOfRemovedItems) {
  const std::string base = "S1 E2=a E3=b S4[2,3] E5 S6[3] E7";
  Map m = layout(base);
  ASSERT_FALSE(m.Delete(item(m, 1)));
  // Items 2 and 3 left with S1, so S4 loses both lookups and S6 its only one. Each falls back to
  // the placeholder and still starts its loop, written as a star.
  EXPECT_EQ(words(m), "S4* E5 S6* E7") << "a segment goes with its items; loop starts stay";

  m = layout(base);
  ASSERT_FALSE(m.Cut(item(m, 3)));
  // Only item 3 is gone: S4 keeps its lookup of 2, and S6 is left with the placeholder.
  EXPECT_EQ(words(m), "S1 E2 S4[2] E5 S6* E7");
  ASSERT_EQ(m.copied().size(), 1u);
  // The clipboard keeps the original ID, which lets a paste put the item back under the same
  // number.
  EXPECT_EQ(m.copied()[0]->ID, 3);

  Item stranger;
  EXPECT_EQ(m.Delete(&stranger).text(), "mapping: the item is not in the map");
  EXPECT_EQ(m.Cut(&stranger).text(), "mapping: the item is not in the map");
  EXPECT_EQ(m.copied().size(), 1u) << "a failed cut keeps the clipboard";
}

TEST(MapEdit, PasteKeepsFreeIDsAndRenumbersTaken) {
  Map m = layout("S1 E2=a S4[2] E5 S6* E7");
  ASSERT_FALSE(m.Cut(item(m, 4)));
  EXPECT_EQ(words(m), "S1 E2 S6* E7");
  // The first paste after a cut moves the items: IDs and lookups stay.
  auto pasted = m.Paste(item(m, 1));
  ASSERT_TRUE(pasted) << pasted.error().text();
  EXPECT_EQ(words(m), "S4[2] E5 S1 E2 S6* E7");
  ASSERT_EQ(pasted->size(), 2u);
  // IDs 4 and 5 were free after the cut, so the pasted items keep them.
  EXPECT_EQ((*pasted)[0]->ID, 4);
  // A second paste makes copies with the next IDs.
  ASSERT_TRUE(m.Paste(nullptr));
  // Now 4 and 5 are taken and the highest ID is 7, so the copies become 8 and 9. The lookup of 2
  // names an item outside the pasted group and stays as it is.
  EXPECT_EQ(words(m), "S4[2] E5 S1 E2 S6* E7 S8[2] E9");
  EXPECT_FALSE(m.CheckUniqueIDs());

  // Lookups among the pasted items follow their new IDs; lookups of items
  // that left the map meanwhile are dropped.
  m = layout("S1[2] E2=a S3[2] E4");
  ASSERT_FALSE(m.Copy(item(m, 1)));
  ASSERT_TRUE(m.Paste(nullptr));
  // S1 and E2 are copied as 5 and 6. The lookup of 2 pointed inside the group, so the copy looks
  // up 6 and not the original.
  EXPECT_EQ(words(m), "S1[2] E2 S3[2] E4 S5[6] E6");
  ASSERT_FALSE(m.Copy(item(m, 3)));
  ASSERT_FALSE(m.Delete(item(m, 1)));
  ASSERT_TRUE(m.Paste(item(m, 5)));
  // Deleting S1 took item 2 away, so the copied lookup of 2 has no target and S7 gets the
  // placeholder. The highest ID was 6, hence 7 and 8.
  EXPECT_EQ(words(m), "S3* E4 S7* E8 S5[6] E6");

  // A paste refused by its place leaves maxID and the map as they were.
  m = layout("S1 E2 S3");
  ASSERT_FALSE(m.Copy(item(m, 1)));
  // The copied group begins with a segment and item 2 lies inside S1, so the place is refused; IDs
  // taken for the copies must be given back.
  auto refused = m.Paste(item(m, 2));
  ASSERT_FALSE(refused);
  EXPECT_EQ(words(m), "S1 E2 S3");
  EXPECT_EQ(m.maxID(), 3);

  Map empty;
  EXPECT_EQ(empty.Paste(nullptr).error().text(), "mapping: nothing to paste");
}

TEST(MapEdit, LoopStartsAndLookups) {
  Map m = layout("S1* E2=a E3 S4* E5=b S6 E7=c");
  struct Case {
    int loopStart, target;
    std::string want;  // the layout after, or the error
  };
  // The cases share one map and run in order: the first adds the lookup that the second finds
  // already there. Item 5 is in the same loop as S4 and item 7 comes later, so both fail as not
  // being in an earlier loop.
  const Case cases[] = {
      {4, 2, "S1* E2 E3 S4[2] E5 S6 E7"},
      {4, 2, "mapping: the loop start already looks up item 2"},
      {4, 3, "mapping: item 3 is not mapped: a looked-up item needs a flat field of its own"},
      {4, 5, "mapping: a lookup names an item of an earlier loop"},
      {4, 7, "mapping: a lookup names an item of an earlier loop"},
      {4, 1, "mapping: a lookup names an element or sub-element item"},
      {6, 2, "mapping: only a loop start has lookups"},
  };
  for (const Case& c : cases) {
    base::Error err = m.AddLookup(item(m, c.loopStart), item(m, c.target));
    EXPECT_EQ(err ? err.text() : words(m), c.want) << c.loopStart << " looks up " << c.target;
  }
  // The lookup to remove is named by ID, not by item, so one that matches no item can be passed
  // too.
  EXPECT_EQ(m.RemoveLookup(item(m, 4), 9).text(),
            "mapping: the loop start does not look up item 9");
  ASSERT_FALSE(m.RemoveLookup(item(m, 4), 2));
  EXPECT_EQ(words(m), "S1* E2 E3 S4* E5 S6 E7") << "the -1 placeholder keeps the loop";

  EXPECT_EQ(m.SetLoopStart(item(m, 7)).text(), "mapping: only a segment item can start a loop");
  ASSERT_FALSE(m.SetLoopStart(item(m, 6)));
  // S6 now opens a third loop, taking E7 with it out of loop 2.
  EXPECT_EQ(m.loopNumbers(), (std::vector<int>{1, 1, 1, 2, 2, 3, 3}));
  // Allowed only since S6 became a loop start: item 5 is in loop 2 and S6 in loop 3.
  ASSERT_FALSE(m.AddLookup(item(m, 6), item(m, 5)));
  // Without its start, S4 and E5 fall into loop 1 and S6 becomes loop 2. Item 5 is still in an
  // earlier loop, so the lookup stands.
  m.RemoveLoopStart(item(m, 4));
  EXPECT_EQ(words(m), "S1* E2 E3 S4 E5 S6[5] E7");
  EXPECT_EQ(m.loopNumbers(), (std::vector<int>{1, 1, 1, 1, 1, 2, 2}));

  // An empty mapped name is how an unmapped item is stored, so setting one would quietly unmap it.
  EXPECT_EQ(m.SetMapping(item(m, 3), "").text(),
            "mapping: a mapped name cannot be empty (RemoveMapping unmaps an item)");
  ASSERT_FALSE(m.SetMapping(item(m, 3), "Qty"));
  EXPECT_EQ(item(m, 3)->MappedName, "Qty");
  m.RemoveMapping(item(m, 3));
  EXPECT_EQ(item(m, 3)->MappedName, "");
  Item stranger;
  EXPECT_EQ(m.SetMapping(&stranger, "x").text(), "mapping: the item is not in the map");
}

TEST(MapEdit, SegmentsAndPositions) {
  // Positions count as the EDI matcher counts them: an element opens the
  // next position, a sub-element the next component of it.
  Map m = layout("E9 S1 E2 U3 U4 E5 S6 U7 U8");
  struct Case {
    int id, segment, n, k;
  };
  // n counts positions and k components within one. After E2 at (1, 0), U3 and U4 are its
  // components 1 and 2, and E5 opens position 2. U7 follows S6 directly with no element before it,
  // so n stays 0 while k is 1.
  for (const Case& c : {Case{1, 1, 0, 0}, Case{2, 1, 1, 0}, Case{3, 1, 1, 1}, Case{4, 1, 1, 2},
                        Case{5, 1, 2, 0}, Case{6, 6, 0, 0}, Case{7, 6, 0, 1}, Case{8, 6, 0, 2}}) {
    // For a segment the answer is the segment itself, which also gives it position (0, 0).
    EXPECT_EQ(m.FindSegm(item(m, c.id)), item(m, c.segment)) << c.id;
    auto pos = m.FindSegmentAndPos(item(m, c.id));
    ASSERT_TRUE(pos) << c.id;
    EXPECT_EQ(pos->segment, item(m, c.segment)) << c.id;
    EXPECT_EQ(std::make_pair(pos->n, pos->k), std::make_pair(c.n, c.k)) << c.id;
  }
  EXPECT_EQ(m.FindSegm(item(m, 9)), nullptr) << "an element before every segment has none";
  EXPECT_FALSE(m.FindSegmentAndPos(item(m, 9)));
  Item stranger;
  EXPECT_FALSE(m.FindSegmentAndPos(&stranger));

  EXPECT_FALSE(m.HasQualifierBelow(item(m, 1)));
  item(m, 5)->Constant = "^BY$";
  item(m, 6)->Constant = "^N1$";
  // The pattern on E5 is what counts for S1; the search ends with the segment's items and does not
  // reach S6.
  EXPECT_TRUE(m.HasQualifierBelow(item(m, 1)));
  EXPECT_FALSE(m.HasQualifierBelow(item(m, 6))) << "the segment's own tag pattern is no qualifier";
}

TEST(MapEdit, SameComparesSettingsAndItems) {
  Map a = layout("S1* E2=a U3");
  Map b = layout("S1* E2=a U3");
  EXPECT_TRUE(a.Same(b));
  b.Items[2]->SampleData = "x";
  b.setFileName("elsewhere.tmap");
  EXPECT_TRUE(a.Same(b)) << "sample data and file name are not part of the map";
  // One change per entry: two settings of the map, then mapped name, script, spread, lookups and
  // type of an item, and last a shorter list.
  const std::vector<std::function<void(Map&)>> changes = {
      [](Map& m) { m.CSVSep = "tab"; },
      [](Map& m) { m.DetectSep = true; },
      [](Map& m) { m.Items[1]->MappedName = "b"; },
      [](Map& m) { m.Items[1]->Function = "Fixed_15"; },
      [](Map& m) { m.Items[1]->Spread = 2; },
      [](Map& m) { m.Items[0]->Lookups = {2}; },
      [](Map& m) { m.Items[2]->Type = ItemType::Element; },
      [](Map& m) { m.Items.pop_back(); },
  };
  for (size_t i = 0; i < changes.size(); ++i) {
    // Built anew each time so that a single change is the only difference; with changes piling up,
    // one that goes unnoticed would hide behind an earlier one.
    Map c = layout("S1* E2=a U3");
    changes[i](c);
    EXPECT_FALSE(a.Same(c)) << "change " << i;
  }
}

TEST(MapEdit, PrintShowsTheTree) {
  Map m = layout("S1* E2=PONumber S3[2] E4 U5");
  m.Items[0]->Name = "BEG Beginning Segment";
  m.Items[0]->MappedName = "Header";
  m.Items[0]->Constant = "^BEG$";
  m.Items[1]->Name = "BEG03 Purchase Order Number";
  m.Items[1]->Function = "Fixed_15";
  m.Items[3]->Spread = 3;
  m.Items[3]->Constant = "^\"Q\"$";
  std::string out;
  m.Print(out);
  // Indentation follows the type: none for a segment, four spaces for an element, eight for a
  // sub-element. A loop start shows its marker but not its mapped name "Header", a placeholder
  // lookup is not listed, and quotes inside a constant are escaped.
  EXPECT_EQ(out,
            "1 BEG Beginning Segment **LoopStart constant \"^BEG$\"\n"
            "    2 BEG03 Purchase Order Number, Mapped to: \"PONumber\" script \"Fixed_15\"\n"
            "3 S3 **LoopStart lookups 2\n"
            "    4 E4 constant \"^\\\"Q\\\"$\" spread 3\n"
            "        5 U5\n");
}

TEST(MapEdit, GenerateExampleWritesOneRecordPerLoop) {
  Map m = layout("S1* E2=PO E3=Date S4[2] E5=Qty E6 E7=Note");
  m.Items[0]->MappedName = "HDR";
  m.Items[3]->MappedName = "DTL";
  m.Items[1]->SampleData = "PO 1";
  m.Items[2]->SampleData = "20240314";
  m.Items[4]->SampleData = "5";
  m.Items[6]->SampleData = " a \"b\", c";
  // A spread of 2 gives the item two columns, its value and an empty one.
  m.Items[4]->Spread = 2;
  m.FlatFormat = "csv";
  // The second record is the name DTL, the looked-up PO, 5, the empty spread column, then the
  // note; E6 is unmapped and gets no column. The note is quoted for its leading space, quotes and
  // comma, with inner quotes doubled.
  EXPECT_EQ(m.GenerateExample(), "HDR,PO 1,20240314\nDTL,PO 1,5,,\" a \"\"b\"\", c\"\n");
  m.CSVSep = "tab";
  EXPECT_EQ(m.GenerateExample(), "HDR\tPO 1\t20240314\nDTL\tPO 1\t5\t\t\" a \"\"b\"\", c\"\n");
  // Flat input is matched item by item: no lookup or spread columns.
  m.Direction = "output";
  // An empty separator means the comma again.
  m.CSVSep = "";
  EXPECT_EQ(m.GenerateExample(), "HDR,PO 1,20240314\nDTL,5,\" a \"\"b\"\", c\"\n");
  m.FlatFormat = "xml";
  // The space and parentheses cannot be part of an XML tag name, so the tag becomes "Notefree".
  // The value keeps its leading space and comma; only its quotes are escaped.
  m.Items[6]->MappedName = "Note (free)";
  EXPECT_EQ(m.GenerateExample(),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<edi>\r\n"
            "<HDR>\r\n    <PO>PO 1</PO>\r\n    <Date>20240314</Date>\r\n</HDR>\r\n"
            "<DTL>\r\n    <Qty>5</Qty>\r\n    <Notefree> a &#34;b&#34;, c</Notefree>\r\n</DTL>\r\n"
            "</edi>\r\n");
}

TEST(MapEdit, LoadFromStandardNamesElementsAndComponents) {
  auto standard = validstd::OpenStandard(valid_test::standardsDir(), "x12", "4010");
  ASSERT_TRUE(standard) << standard.error().text();
  Map m;
  auto beg = m.LoadFromStandard(*standard, "BEG", "Beginning Segment for Purchase Order");
  ASSERT_TRUE(beg) << beg.error().text();
  // The segment item plus its 12 elements, so an element's index equals its position: index 3 is
  // BEG03.
  ASSERT_EQ(beg->size(), 13u);
  EXPECT_EQ((*beg)[0]->Name, "BEG Beginning Segment for Purchase Order");
  EXPECT_EQ((*beg)[0]->Constant, "^BEG$");
  EXPECT_EQ((*beg)[0]->ID, 1);
  EXPECT_EQ((*beg)[3]->Name, "BEG03 Purchase Order Number");
  EXPECT_EQ((*beg)[3]->Type, ItemType::Element);
  EXPECT_EQ((*beg)[12]->ID, 13);
  // Loading hands back the items without placing them. Adding them puts IDs 1 to 13 in the map,
  // and the next load starts at 14.
  ASSERT_FALSE(m.Add(std::move(*beg)));

  // A composite stands as its components; an EDI output map writes the tag.
  m.Direction = "output";
  auto sv1 = m.LoadFromStandard(*standard, "SV1");
  ASSERT_TRUE(sv1);
  EXPECT_EQ((*sv1)[0]->Name, "SV1");
  // The bare tag, where the input direction above gave the matching pattern "^BEG$". With no title
  // passed, the name is the tag alone.
  EXPECT_EQ((*sv1)[0]->Constant, "SV1");
  EXPECT_EQ((*sv1)[0]->ID, 14);
  EXPECT_EQ((*sv1)[1]->Name, "SV101-01 Product/Service ID Qualifier");
  EXPECT_EQ((*sv1)[1]->Type, ItemType::SubElement);
  // The seven components of SV101 fill indexes 1 to 7 and there is no item for the composite
  // itself, so SV102 follows at index 8.
  EXPECT_EQ((*sv1)[7]->Name, "SV101-07 Description");
  EXPECT_EQ((*sv1)[8]->Name, "SV102 Monetary Amount");
  EXPECT_EQ((*sv1)[8]->Type, ItemType::Element);

  // The chooser's list: a transaction set's segments in order, or the
  // release's by tag.
  auto order = mapping::standardSegments(*standard, "850");
  ASSERT_TRUE(order) << order.error().text();
  ASSERT_GT(order->size(), 30u);
  EXPECT_EQ((*order)[0].Tag, "ST");
  EXPECT_EQ((*order)[1].Tag, "BEG");
  EXPECT_EQ((*order)[1].Title, "Beginning Segment for Purchase Order");
  auto release = mapping::standardSegments(*standard, "");
  ASSERT_TRUE(release);
  EXPECT_GT(release->size(), order->size());
  EXPECT_TRUE(std::is_sorted(release->begin(), release->end(),
                             [](const auto& a, const auto& b) { return a.Tag < b.Tag; }));
  // A set the release does not have is an error, not an empty list.
  EXPECT_FALSE(mapping::standardSegments(*standard, "999"));

  auto unknown = m.LoadFromStandard(*standard, "ZZZ");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().text(),
            "mapping: segment \"ZZZ\" is not in the standards database of release 4010");
  ASSERT_FALSE(standard->Close());
}

// Random edits with a fixed seed: after any sequence of operations the map
// is well formed, and saving and loading it gives back the same items.
TEST(MapEdit, AnySequenceOfEditsSavesAndLoadsBack) {
  // This engine yields the same numbers with each standard library, and the helper below takes
  // them by remainder; a library distribution could pick differently from one platform to the
  // next.
  std::mt19937 rng(20240514);
  // Texts that strain the saved form: the comma, quotes and line break need quoting, spaces at the
  // edges must not be trimmed, and brackets enclose mapped names in the file.
  const std::vector<std::string> texts = {"",
                                          "N1",
                                          "a,b",
                                          "say \"hi\"",
                                          " lead",
                                          "trail ",
                                          "\\.",
                                          "two\nlines",
                                          "[br]",
                                          "x]",
                                          "tab\there",
                                          "ünï",
                                          "{{ .FixedSpaceRight 5 .Input }}",
                                          "^85$",
                                          "-1",
                                          "|"};
  // n must not be 0, as the remainder would divide by it; callers rule out empty lists first.
  auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
  auto text = [&] { return texts[pick(texts.size())]; };
  Map m;
  m.Name = "random, \"edits\"";
  m.CSVSep = "tab";
  // Null while the map is empty. As a place, null stands for the end, so it can be passed on to
  // inserting, pasting and moving; the other operations are guarded by a check.
  auto anyItem = [&]() -> Item* {
    return m.Items.empty() ? nullptr : m.Items[pick(m.Items.size())].get();
  };
  for (int step = 1; step <= 600; ++step) {
    // Picked anew at each step because an edit may destroy items, leaving older pointers dangling.
    // Both can be the same item.
    Item* a = anyItem();
    Item* b = anyItem();
    switch (pick(12)) {
      case 0: {
        Map::ItemList items;
        // The IDs are spent even when the place is then refused, so gaps in the numbering are part
        // of what is tested.
        items.push_back(m.NewSegment(text(), text()));
        // Zero to three items follow the segment, on average two elements for each sub-element.
        for (size_t i = pick(4); i > 0; --i) {
          items.push_back(pick(3) ? m.NewElement(text()) : m.NewSubElement(text()));
        }
        base::ignoreError(pick(2) ? m.Insert(b, std::move(items)) : m.Add(std::move(items)),
                          "a refused place is part of the test");
        break;
      }
      case 1:
        // A single item without a segment is refused before the first segment, and so on an empty
        // map as well.
        base::ignoreError(m.Insert(b, pick(2) ? m.NewElement(text()) : m.NewSubElement(text())),
                          "a refused place is part of the test");
        break;
      case 2:
        if (a) base::ignoreError(m.Delete(a), "");
        break;
      case 3:
        if (a) base::ignoreError(pick(2) ? m.Cut(a) : m.Copy(a), "");
        break;
      case 4: {
        auto pasted = m.Paste(b);
        if (!pasted) base::ignoreError(pasted.error(), "an empty clipboard or a refused place");
        break;
      }
      case 5:
        if (a) base::ignoreError(m.Move(a, b), "a refused move is part of the test");
        break;
      case 6:
        if (a) base::ignoreError(m.SetMapping(a, text()), "an empty name is refused");
        break;
      case 7:
        if (a) base::ignoreError(m.SetLoopStart(a), "");
        break;
      case 8:
        if (a && b) base::ignoreError(m.AddLookup(a, b), "most random lookups are refused");
        break;
      case 9:
        if (a && !a->Lookups.empty()) {
          // The entry picked may be the -1 placeholder as well as a real ID.
          base::ignoreError(m.RemoveLookup(a, a->Lookups[pick(a->Lookups.size())]), "");
        }
        break;
      case 10:
        if (a) {
          // Written straight into the item, past the editing methods. The scripts are not compiled
          // in this test, so the text need not be a valid one.
          a->Constant = text();
          a->Function = text();
          a->Spread = static_cast<int>(pick(4));
        }
        // These two return no error, and each applies to about one in four of these steps.
        if (b && pick(4) == 0) m.RemoveLoopStart(b);
        if (b && pick(4) == 0) m.RemoveMapping(b);
        break;
      case 11:
        // Kept rare, about one step in 120, because renumbering closes the gaps that the other
        // edits build up.
        if (pick(10) == 0) m.Reindex();
        break;
    }
    ASSERT_FALSE(m.CheckUniqueIDs()) << "step " << step;
    for (const auto& it : m.Items) {
      for (int id : it->Lookups) {
        // A lookup must be the placeholder or name an item still in the map; deleting, cutting,
        // pasting and reindexing each have to keep this true.
        ASSERT_TRUE(id == -1 || m.FindItem(id)) << "step " << step << ": lookup of " << id;
      }
    }
    // An element at the front would belong to no segment, which the placing rules forbid.
    if (!m.Items.empty() && m.Items.front()->Type != ItemType::Segment) {
      FAIL() << "step " << step << ": the map begins with an element";
    }
    // The rules above are checked after each step, the round trip on every 20th, which makes 30 in
    // 600 steps.
    if (step % 20 != 0) continue;
    std::string saved;
    m.Save(saved);
    parser::StringSource in(saved);
    auto loaded = mapping::Load(in);
    ASSERT_TRUE(loaded) << "step " << step << ": " << loaded.error().text() << "\n" << saved;
    // Compares settings and items, so a text altered by quoting or trimming shows up here along
    // with the saved form.
    ASSERT_TRUE(loaded->Same(m)) << "step " << step << "\n" << saved;
  }
  EXPECT_GT(m.Items.size(), 10u) << "the sequence should leave a map worth saving";
}

}  // namespace
