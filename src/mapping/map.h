#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "mapping/item.h"
#include "parser/source.h"

namespace tscript {
class Scripts;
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
  std::vector<int> LoopNumbers() const;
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

  /// Path the map was loaded from or last saved to.
  const std::string& fileName() const { return fileName_; }
  void setFileName(std::string path) { fileName_ = std::move(path); }
  int maxID() const { return maxID_; }
  void setMaxID(int id) { maxID_ = id; }

 private:
  std::unique_ptr<tscript::Scripts> scripts_;
  std::string fileName_;
  int maxID_ = 0;
};

/// Reads a map file from a stream.
[[nodiscard]] base::Result<Map> Load(parser::Source& in);
/// Reads the map file at `path` and records the path in the map.
[[nodiscard]] base::Result<Map> LoadFile(const std::string& path);

}  // namespace mapping
