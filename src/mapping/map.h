#pragma once

// mapping: the mapper, which translates between X12 and flat files (CSV,
// XML) with a map. Map (this header: the map model with the map file, the
// editor's operations and the standards look-ups) and Item (item.h); the
// map made from an X12 sample (fromsample.h); the matchers and outputs
// (edimatcher.h, flatmatcher.h, edioutput.h, flatoutput.h, output.h); the
// run over files with its output names and control numbers (run.h,
// macros.h, controlnum.h); the preview (preview.h). It knows no job and no
// validator: the tarquil_lite task adapts it.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "mapping/item.h"
#include "parser/source.h"

namespace tscript {
class Scripts;
}
namespace validstd {
struct Standard;
}

namespace mapping {

/// One translation between EDI and a flat format: its settings and the
/// items that mirror the EDI structure. Items live as long as the map and
/// are shared with a run's working structures by pointer.
class Map {
 public:
  Map();
  Map(Map&&) noexcept;
  Map& operator=(Map&&) noexcept;
  ~Map();

  std::string UUID;
  std::string Name;
  /// "output": flat input to EDI output; anything else: EDI input to flat.
  std::string Direction;
  std::string EDIFormat;
  /// "csv", "xml" or "odbc".
  std::string FlatFormat;
  std::string Release;
  std::string TsNum;
  bool DetectSep = false;
  /// "crlf" appends CR LF after every segment terminator of EDI output.
  std::string Crlf;
  std::string SegmSep;
  std::string ElemSep;
  std::string SubSep;
  /// Flat field separator: "tab", otherwise its first character; "," when empty.
  std::string CSVSep;
  std::vector<std::unique_ptr<Item>> Items;

  /// Fails on the first item whose ID an earlier item already has.
  [[nodiscard]] base::Error CheckUniqueIDs() const;
  /// Empties the sample data of every item.
  void ClearData();
  /// The first item with that ID, or null.
  Item* FindItem(int id) const;
  /// A segment item with the items it owns, or an element item alone.
  std::vector<Item*> Nested(const Item* item) const;
  /// Whether two items are in the same loop; an absent item is in loop 0.
  bool IsSameLoop(const Item* a, const Item* b) const;
  /// The loop number of every item, by position in Items.
  std::vector<int> loopNumbers() const;
  /// Numbers the items 1, 2, 3... in map order and rewrites the lookups.
  void Reindex();

  /// Gives the map fresh scripts with the saved control numbers and
  /// compiles the script of every item that has one.
  [[nodiscard]] base::Error CompileScripts();
  /// The scripts object of the current run.
  tscript::Scripts& scripts() { return *scripts_; }
  const tscript::Scripts& scripts() const { return *scripts_; }

  /// Writes the map file form to `out`.
  void Save(std::string& out) const;
  /// Writes the map file (whole or not at all) and records its path.
  [[nodiscard]] base::Error SaveFile(const std::string& path);

  // Editing operations of the map editor (edit.cpp, inspect.cpp,
  // standard.cpp). They keep the map well formed: element and sub-element
  // items follow a segment item, a segment moves with the items it owns, IDs
  // stay unique, and no lookup names an item that is not in the map. Errors
  // leave the map as it was.

  using ItemList = std::vector<std::unique_ptr<Item>>;

  /// A new item taking the next ID; it joins the map through Add or Insert.
  std::unique_ptr<Item> NewItem(ItemType type, std::string name);
  /// A new segment item whose constant is the tag pattern `tag`.
  std::unique_ptr<Item> NewSegment(std::string name, std::string tag);
  std::unique_ptr<Item> NewElement(std::string name);
  std::unique_ptr<Item> NewSubElement(std::string name);

  /// Appends items (a segment with its elements, or elements for the last
  /// segment) at the end of the map.
  [[nodiscard]] base::Error Add(ItemList items);
  [[nodiscard]] base::Error Add(std::unique_ptr<Item> item);
  /// Puts items before `before`, or at the end when it is null. Items that
  /// begin with a segment go before a segment item (or at the end), never
  /// among the items another segment owns.
  [[nodiscard]] base::Error Insert(const Item* before, ItemList items);
  [[nodiscard]] base::Error Insert(const Item* before, std::unique_ptr<Item> item);
  /// Puts items after `segment` and the items it owns.
  [[nodiscard]] base::Error InsertAfterSegm(const Item* segment, ItemList items);
  [[nodiscard]] base::Error InsertAfterSegm(const Item* segment, std::unique_ptr<Item> item);
  /// Moves an item (a segment with what it owns) before `before`, or to the
  /// end when it is null, keeping its ID and the lookups that name it.
  [[nodiscard]] base::Error Move(const Item* item, const Item* before);
  /// Removes an item (a segment with what it owns); lookups naming a removed
  /// item are dropped, and a loop start left without lookups keeps its -1.
  [[nodiscard]] base::Error Delete(const Item* item);
  /// Copies an item (a segment with what it owns) to the clipboard and
  /// deletes it.
  [[nodiscard]] base::Error Cut(const Item* item);
  /// Copies an item (a segment with what it owns) to the clipboard.
  [[nodiscard]] base::Error Copy(const Item* item);
  /// Inserts the clipboard's items before `before` (at the end when null) and
  /// returns them. An item keeps its ID when no item of the map has it (the
  /// first paste after a cut), otherwise it takes the next ID; lookups among
  /// the pasted items follow their new IDs, lookups naming items that are
  /// no longer in the map are dropped.
  [[nodiscard]] base::Result<std::vector<Item*>> Paste(const Item* before);
  /// The clipboard: what the last Cut or Copy took.
  const ItemList& copied() const { return copied_; }

  /// Maps an item to a flat field (a loop start: to a record name).
  [[nodiscard]] base::Error SetMapping(Item* item, std::string mappedName);
  void RemoveMapping(Item* item);
  /// Makes a segment item a loop start (lookups holding the -1 placeholder).
  [[nodiscard]] base::Error SetLoopStart(Item* item);
  /// Ends the loop a segment item starts, dropping its lookups.
  void RemoveLoopStart(Item* item);
  /// Repeats the latest value of `target`, a mapped element of an earlier
  /// loop, in every record of the loop `loopStart` begins.
  [[nodiscard]] base::Error AddLookup(Item* loopStart, const Item* target);
  /// Drops the lookup of item `id`; the loop start keeps -1 when none is left.
  [[nodiscard]] base::Error RemoveLookup(Item* loopStart, int id);
  /// Sets maxID to the largest ID in use (0 for an empty map).
  void ResetMaxID();

  /// The segment item that owns `item` (the item itself for a segment), or null.
  Item* FindSegm(const Item* item) const;
  /// Where an item stands: its segment and its element position (n, k) as
  /// the EDI matcher counts it; n and k are 0 for the segment itself.
  struct SegmentPos {
    Item* segment = nullptr;
    int n = 0;
    int k = 0;
  };
  /// The position of `item`, or nullopt when it is not in the map or
  /// precedes every segment.
  std::optional<SegmentPos> FindSegmentAndPos(const Item* item) const;
  /// Whether an item that `segment` owns carries a qualifier pattern.
  bool HasQualifierBelow(const Item* segment) const;
  /// Whether both maps have the same settings and the same items in the same
  /// order (sample data, file name and maxID aside).
  bool Same(const Map& other) const;
  /// The items as an indented tree, one line each: ID, Item::String() and
  /// the constant, script, lookups and spread where set.
  void Print(std::string& out) const;
  /// A flat file in the map's format with one record per mapped loop, its
  /// fields filled from the items' sample data: what the map writes (EDI
  /// input) or expects to read (EDI output).
  std::string GenerateExample() const;
  /// The items of segment `segmID` from a standards database: the segment
  /// (named with its tag and `title`), its elements, and the components of
  /// its composites as sub-elements, each named from the element dictionary
  /// and taking the next ID. Not yet in the map.
  [[nodiscard]] base::Result<ItemList> LoadFromStandard(validstd::Standard& standard,
                                                        std::string_view segmID,
                                                        std::string_view title = {});

  /// Path the map was loaded from or last saved to.
  const std::string& fileName() const { return fileName_; }
  void setFileName(std::string path) { fileName_ = std::move(path); }
  int maxID() const { return maxID_; }
  void setMaxID(int id) { maxID_ = id; }

 private:
  [[nodiscard]] base::Error place(size_t at, ItemList items);
  size_t indexOf(const Item* item) const;

  std::unique_ptr<tscript::Scripts> scripts_;
  std::string fileName_;
  int maxID_ = 0;
  ItemList copied_;
};

/// A segment a standards database defines, as an editor offers it.
struct StandardSegment {
  std::string Tag;
  std::string Title;
};

/// The segments of transaction set `tsNum` in the standard's order, each
/// once; with an empty `tsNum`, every segment of the release by tag. The
/// items of one come from Map::LoadFromStandard.
[[nodiscard]] base::Result<std::vector<StandardSegment>> standardSegments(
    validstd::Standard& standard, std::string_view tsNum);

/// Opens the standards database of a map's release in `dir` (empty: the
/// running program's folder, where they ship), picked as the validator
/// picks it: by the major version, so that 004010, 004030 and 004010X098A1
/// all read x12_4010.jdb.
[[nodiscard]] base::Result<validstd::Standard> openReleaseStandard(std::string dir,
                                                                   std::string_view release);

/// Reads a map file from a stream. An error names the line of the record at
/// fault ("line N: ..."), counted from 1.
[[nodiscard]] base::Result<Map> Load(parser::Source& in);
/// Reads the map file at `path` and records the path in the map; an error
/// also names the map file.
[[nodiscard]] base::Result<Map> LoadFile(const std::string& path);

}  // namespace mapping
