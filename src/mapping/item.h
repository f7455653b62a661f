#pragma once

#include <string>
#include <vector>

namespace mapping {

/// What an item stands for in the EDI structure.
enum class ItemType : int { Segment = 0, Element = 1, SubElement = 2 };

/// One node of a map's EDI structure: a segment, an element or a component
/// of a composite element, with what the translation needs of it.
struct Item {
  int ID = 0;
  ItemType Type = ItemType::Segment;
  std::string Name;
  /// Flat field name, or record name of a loop start; empty when unmapped.
  std::string MappedName;
  /// Segment item: tag pattern. Element items: qualifier pattern. On EDI
  /// output also the value written when the item has no data.
  std::string Constant;
  /// Field script: a predefined script's name or a script text.
  std::string Function;
  /// First value the item received in the current run.
  std::string SampleData;
  /// Non-empty marks a loop start: IDs of items repeated into its records;
  /// -1 is a placeholder.
  std::vector<int> Lookups;
  /// Flat columns the item fills within one record (0 and 1 mean one). On
  /// a sub-element item, -1 marks the first component of a composite that
  /// directly follows another composite (HI01 and HI02): the EDI output
  /// starts a new element there.
  int Spread = 0;
  /// The line of the map file the item was read from, for messages; 0 for
  /// an item made otherwise.
  int Line = 0;

  /// Whether the item opens a loop (its lookups are not empty).
  bool IsLoopStart() const { return !Lookups.empty(); }
  /// Whether the item begins a composite that follows another composite.
  bool startsComposite() const { return Type == ItemType::SubElement && Spread < 0; }
  /// The name with the loop-start mark or the mapped name, as editors list it.
  std::string String() const;
};

}  // namespace mapping
