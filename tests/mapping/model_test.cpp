/*
 * Checks the map model apart from any translation: ID checks, nesting, loop numbering, reindexing,
 * and the control numbers kept in a file beside the map. Small maps are built item by item with a
 * helper that appends straight to the list, so no placing rule applies. The control-number tests
 * need the map's file name set before the scripts are compiled, because the number file's path
 * derives from it and compiling reads that file.
 */
#include <gtest/gtest.h>

#include <string>

#include "mapping/controlnum.h"
#include "mapping/map.h"
#include "support/tempdir.h"
#include "tscript/tscript.h"

namespace {

using mapping::Item;
using mapping::ItemType;
using mapping::Map;

// The map owns the item. The returned pointer stays good while more items are added, since the
// list holds owning pointers and only those move when it grows.
Item* add(Map& m, int id, ItemType type, std::vector<int> lookups = {}) {
  auto item = std::make_unique<Item>();
  item->ID = id;
  item->Type = type;
  item->Name = "item" + std::to_string(id);
  item->Lookups = std::move(lookups);
  m.Items.push_back(std::move(item));
  return m.Items.back().get();
}

TEST(MapModel, UniqueIDs) {
  Map m;
  add(m, 5, ItemType::Segment);
  add(m, 9, ItemType::Element);
  EXPECT_FALSE(m.CheckUniqueIDs());
  add(m, 5, ItemType::Element);
  EXPECT_EQ(m.CheckUniqueIDs().text(),
            "map has non-unique IDs. Duplicate ID: 5. Reindex map or fix manually.");
}

TEST(MapModel, NestingAndLoops) {
  Map m;
  Item* a = add(m, 1, ItemType::Segment);
  Item* a1 = add(m, 2, ItemType::Element);
  Item* b = add(m, 3, ItemType::Segment, {-1});
  Item* b1 = add(m, 4, ItemType::SubElement);
  Item* b2 = add(m, 5, ItemType::Element);
  Item* c = add(m, 6, ItemType::Segment);
  Item* d = add(m, 7, ItemType::Segment, {4});
  EXPECT_EQ(m.Nested(a), (std::vector<Item*>{a, a1}));
  EXPECT_EQ(m.Nested(b), (std::vector<Item*>{b, b1, b2}));
  EXPECT_EQ(m.Nested(b1), (std::vector<Item*>{b1}));
  EXPECT_EQ(m.Nested(d), (std::vector<Item*>{d}));
  // A non-empty lookup list starts a loop, whether it holds -1 or a real ID. Items before the
  // first start count as loop 0; c has no lookups and so stays in loop 1, and d opens loop 2.
  EXPECT_EQ(m.loopNumbers(), (std::vector<int>{0, 0, 1, 1, 1, 1, 2}));
  EXPECT_TRUE(m.IsSameLoop(a, nullptr));
  EXPECT_TRUE(m.IsSameLoop(b, c));
  EXPECT_FALSE(m.IsSameLoop(c, d));
  // An item outside the map, like a null one, counts as being in the same loop.
  Item stranger;
  EXPECT_TRUE(m.IsSameLoop(&stranger, a1));
  EXPECT_EQ(m.FindItem(4), b1);
  EXPECT_EQ(m.FindItem(42), nullptr);
}

TEST(MapModel, ItemString) {
  Item i;
  i.Name = "BEG";
  EXPECT_EQ(i.String(), "BEG");
  i.MappedName = "PO \"x\"";
  EXPECT_EQ(i.String(), "BEG, Mapped to: \"PO \\\"x\\\"\"");
  i.Lookups = {-1};
  // A loop start prints its marker in place of the mapped name, which is still set here.
  EXPECT_EQ(i.String(), "BEG **LoopStart");
}

TEST(MapModel, ReindexRewritesLookups) {
  Map m;
  add(m, 10, ItemType::Segment, {-1});
  add(m, 20, ItemType::Element);
  add(m, 30, ItemType::Segment, {20, 99, -1});
  m.Reindex();
  EXPECT_EQ(m.Items[0]->ID, 1);
  EXPECT_EQ(m.Items[1]->ID, 2);
  EXPECT_EQ(m.Items[2]->ID, 3);
  // 20 follows its item to the new ID 2, 99 names no item and becomes 0, and the -1 placeholder is
  // kept.
  EXPECT_EQ(m.Items[2]->Lookups, (std::vector<int>{2, 0, -1}));
  EXPECT_EQ(m.Items[0]->Lookups, std::vector<int>{-1});
  EXPECT_EQ(m.maxID(), 3);
}

TEST(MapModel, ClearData) {
  Map m;
  add(m, 1, ItemType::Segment)->SampleData = "x";
  m.ClearData();
  EXPECT_EQ(m.Items[0]->SampleData, "");
}

TEST(MapModel, CompileScriptsLoadsSavedControlNumbers) {
  testsupport::TempDir dir;
  Map m;
  m.setFileName(dir / "orders.tmap");
  add(m, 1, ItemType::Element)->Function = "ISA_Control_Number";
  add(m, 2, ItemType::Element)->Function = "{{ .Echo .Input";
  // The leading 2 in the message is the ID of the item whose script fails.
  EXPECT_EQ(m.CompileScripts().text(), "template: 2:1: unclosed action");
  m.Items[1]->Function.clear();

  ASSERT_FALSE(m.CompileScripts());  // no file: numbers start at 1
  EXPECT_EQ(*m.scripts().Execute(1, ""), "100000001");
  // With 1 handed out above and the closing segment registered, the saved ISA number is the next
  // one to use, 2.
  m.scripts().RegisterSegment("IEA");
  ASSERT_FALSE(mapping::SaveControlNum(m));
  EXPECT_EQ(mapping::controlNumPath(m.fileName()), dir / "controlnum-orders.json");
  EXPECT_EQ(testsupport::readFile(dir / "controlnum-orders.json"),
            "{\n    \"ISAControl\": 2,\n    \"GSControl\": 1,\n    \"STControl\": 1\n}\n");

  ASSERT_FALSE(m.CompileScripts());
  EXPECT_EQ(m.scripts().ControlNum.ISAControl, 2);
  EXPECT_FALSE(m.scripts().ControlNumGen);
  ASSERT_FALSE(mapping::SaveControlNum(m));  // nothing generated: file untouched

  testsupport::writeFile(dir / "controlnum-orders.json", "{\"GSControl\": 7, \"Other\": 1}");
  ASSERT_FALSE(m.CompileScripts());
  // A counter absent from the file starts at 1, and an unknown key is ignored.
  EXPECT_EQ(m.scripts().ControlNum.ISAControl, 1);
  EXPECT_EQ(m.scripts().ControlNum.GSControl, 7);
}

// A damaged file would restart the numbers and issue ISA13 100000001 again:
// the run refuses it, naming the file, and leaves it as it is.
TEST(MapModel, ADamagedControlNumberFileIsRefused) {
  // Text that is not JSON, a string, a fraction, and 4294967297, which is 2^32 + 1 and would turn
  // into 1 if cut to 32 bits.
  for (const char* content : {"garbage", R"({"STControl":"3"})", R"({"STControl":1.5})",
                              R"({"ISAControl":4294967297})"}) {
    SCOPED_TRACE(content);
    testsupport::TempDir dir;
    Map m;
    m.setFileName(dir / "orders.tmap");
    add(m, 1, ItemType::Element)->Function = "ISA_Control_Number";
    testsupport::writeFile(dir / "controlnum-orders.json", content);
    base::Error e = m.CompileScripts();
    ASSERT_TRUE(e);
    // Searching backwards from position 0 can match only at the start, so this tests the prefix
    // and leaves the parser's detail open.
    EXPECT_EQ(e.text().rfind(
                  "control-number file " + (dir / "controlnum-orders.json") + " is damaged: ", 0),
              0u)
        << e.text();
    EXPECT_EQ(testsupport::readFile(dir / "controlnum-orders.json"), content);
  }
}

TEST(MapModel, ControlNumberPath) {
  EXPECT_EQ(mapping::controlNumPath("maps/orders.tmap"), "maps/controlnum-orders.json");
  // Only the .tmap ending is dropped; another extension stays in the name, which keeps orders.map
  // and orders.tmap on separate files.
  EXPECT_EQ(mapping::controlNumPath("orders.map"), "controlnum-orders.map.json");
  EXPECT_EQ(mapping::controlNumPath("/m/a.b.tmap"), "/m/controlnum-a.b.json");
}

}  // namespace
