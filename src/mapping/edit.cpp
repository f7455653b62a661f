// The editing operations that change a map: new items, placing, moving,
// deleting, the clipboard, mappings, loops and lookups.
#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <unordered_map>

#include "mapping/map.h"

namespace mapping {
namespace {

const base::Error kNotInMap("mapping: the item is not in the map");
const base::Error kNothingToPlace("mapping: no item to insert");
const base::Error kSegmentFirst("mapping: items that hold a segment must begin with it");
const base::Error kSegmentPlace(
    "mapping: a segment goes before another segment or at the end, not among the items of one");
const base::Error kElementPlace(
    "mapping: an element or sub-element item needs a segment item before it");
const base::Error kEmptyClipboard("mapping: nothing to paste");
const base::Error kIntoItself("mapping: a segment cannot move among its own items");

bool isSegment(const Item& item) { return item.Type == ItemType::Segment; }

// Drops lookup entries that `keep` refuses; a loop start keeps its -1.
template <class Keep>
void filterLookups(Item& item, Keep keep) {
  if (item.Lookups.empty()) return;
  std::erase_if(item.Lookups, [&](int id) { return id != -1 && !keep(id); });
  // An empty list would mean that the item no longer starts a loop, so {5, 7} with both entries
  // refused becomes {-1}.
  if (item.Lookups.empty()) item.Lookups.push_back(-1);
}

// The end of the group that begins at `i`: a segment with the items it
// owns, or one element item.
size_t groupEnd(const Map::ItemList& items, size_t i) {
  // A segment at index 3 that owns items 4 and 5 ends at 6; an element at 4 ends at 5.
  if (!isSegment(*items[i])) return i + 1;
  size_t end = i + 1;
  while (end < items.size() && !isSegment(*items[end])) ++end;
  return end;
}

// Whether `group` may stand at index `at` of `items`.
base::Error checkPlace(const Map::ItemList& items, size_t at, const Map::ItemList& group) {
  if (group.empty()) return kNothingToPlace;
  bool holdsSegment =
      std::any_of(group.begin(), group.end(), [](const auto& item) { return isSegment(*item); });
  // Leading elements would fall to whatever segment stands before them, while the rest of the
  // group brings its own.
  if (holdsSegment && !isSegment(*group.front())) return kSegmentFirst;
  if (isSegment(*group.front())) {
    // Put in front of an element, the new segment would take over the elements that follow, which
    // belong to the segment before.
    if (at < items.size() && !isSegment(*items[at])) return kSegmentPlace;
    return {};
  }
  // Ownership follows from position alone, so an element needs some segment ahead of it, though
  // not directly ahead.
  bool segmentBefore = std::any_of(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(at),
                                   [](const auto& item) { return isSegment(*item); });
  return segmentBefore ? base::Error() : kElementPlace;
}

}  // namespace

size_t Map::indexOf(const Item* item) const {
  for (size_t i = 0; i < Items.size(); ++i) {
    if (Items[i].get() == item) return i;
  }
  // The size of the list stands for "not found"; callers compare with it before they use the
  // index.
  return Items.size();
}

std::unique_ptr<Item> Map::NewItem(ItemType type, std::string name) {
  auto item = std::make_unique<Item>();
  // The ID is used up here, before the item is in the map. An item that is dropped instead of
  // added leaves a gap in the numbers.
  item->ID = ++maxID_;
  item->Type = type;
  item->Name = std::move(name);
  return item;
}

std::unique_ptr<Item> Map::NewSegment(std::string name, std::string tag) {
  auto item = NewItem(ItemType::Segment, std::move(name));
  item->Constant = std::move(tag);
  return item;
}

std::unique_ptr<Item> Map::NewElement(std::string name) {
  return NewItem(ItemType::Element, std::move(name));
}

std::unique_ptr<Item> Map::NewSubElement(std::string name) {
  return NewItem(ItemType::SubElement, std::move(name));
}

// Makes all checks before the first change, so a refused group leaves Items and maxID_ as they
// were. The group is taken by value and is destroyed with the call when it is refused.
base::Error Map::place(size_t at, ItemList items) {
  if (base::Error e = checkPlace(Items, at, items)) return e;
  std::set<int> ids;
  for (const auto& item : Items) ids.insert(item->ID);
  for (const auto& item : items) {
    // The set also takes in the new IDs, so two items of the group with the same ID are refused as
    // well.
    if (!ids.insert(item->ID).second) {
      return base::Error(
          fmt::format("mapping: an item with ID {} is already in the map", item->ID));
    }
  }
  // Items may bring IDs that NewItem did not issue. After adding ID 40 to a map whose highest was
  // 12, the next new item gets 41.
  for (const auto& item : items) maxID_ = std::max(maxID_, item->ID);
  Items.insert(Items.begin() + static_cast<std::ptrdiff_t>(at),
               std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
  return {};
}

base::Error Map::Add(ItemList items) { return place(Items.size(), std::move(items)); }

base::Error Map::Add(std::unique_ptr<Item> item) {
  ItemList items;
  items.push_back(std::move(item));
  return Add(std::move(items));
}

base::Error Map::Insert(const Item* before, ItemList items) {
  // A null `before` means the end of the map, whereas a pointer that is not found is an error.
  size_t at = before ? indexOf(before) : Items.size();
  if (before && at == Items.size()) return kNotInMap;
  return place(at, std::move(items));
}

base::Error Map::Insert(const Item* before, std::unique_ptr<Item> item) {
  ItemList items;
  items.push_back(std::move(item));
  return Insert(before, std::move(items));
}

base::Error Map::InsertAfterSegm(const Item* segment, ItemList items) {
  size_t at = indexOf(segment);
  // Membership is settled by comparing addresses before the pointer is followed, so one that is
  // not in the map is never dereferenced.
  if (at == Items.size()) return kNotInMap;
  if (!isSegment(*segment)) return base::Error("mapping: InsertAfterSegm needs a segment item");
  return place(groupEnd(Items, at), std::move(items));
}

base::Error Map::InsertAfterSegm(const Item* segment, std::unique_ptr<Item> item) {
  ItemList items;
  items.push_back(std::move(item));
  return InsertAfterSegm(segment, std::move(items));
}

// Moves a segment together with the items it owns, or one element alone. The group is taken out,
// the new place is checked against what remains, and the group then goes in either there or back
// where it was.
base::Error Map::Move(const Item* item, const Item* before) {
  size_t from = indexOf(item);
  if (from == Items.size()) return kNotInMap;
  if (before == item) return {};
  size_t end = groupEnd(Items, from);
  size_t target = before ? indexOf(before) : Items.size();
  if (before && target == Items.size()) return kNotInMap;
  // Index `from` itself was handled above; the indexes after it up to `end` are the group's own
  // items, which are about to leave the list.
  if (target > from && target < end) return kIntoItself;
  ItemList group(std::make_move_iterator(Items.begin() + static_cast<std::ptrdiff_t>(from)),
                 std::make_move_iterator(Items.begin() + static_cast<std::ptrdiff_t>(end)));
  // The moved-from slots are null and must go before indexOf and checkPlace walk the list, since
  // checkPlace dereferences the items.
  Items.erase(Items.begin() + static_cast<std::ptrdiff_t>(from),
              Items.begin() + static_cast<std::ptrdiff_t>(end));
  // The index is looked up again because the removal shifts what lies behind it: with a group at 2
  // to 4, a target at 7 is now at 4.
  size_t at = before ? indexOf(before) : Items.size();
  size_t back = from;
  base::Error e = checkPlace(Items, at, group);
  // On a refusal `back` still holds the old index, so the original order is restored and only the
  // error is returned.
  if (!e) back = at;
  Items.insert(Items.begin() + static_cast<std::ptrdiff_t>(back),
               std::make_move_iterator(group.begin()), std::make_move_iterator(group.end()));
  return e;
}

base::Error Map::Delete(const Item* item) {
  size_t from = indexOf(item);
  if (from == Items.size()) return kNotInMap;
  size_t end = groupEnd(Items, from);
  // The IDs are collected first because erasing frees the items. Pointers to them, including the
  // argument, are invalid afterwards.
  std::set<int> removed;
  for (size_t i = from; i < end; ++i) removed.insert(Items[i]->ID);
  Items.erase(Items.begin() + static_cast<std::ptrdiff_t>(from),
              Items.begin() + static_cast<std::ptrdiff_t>(end));
  // Entries that name a deleted item would point nowhere, so they leave the remaining loop starts.
  for (auto& kept : Items) filterLookups(*kept, [&](int id) { return !removed.count(id); });
  return {};
}

base::Error Map::Copy(const Item* item) {
  size_t from = indexOf(item);
  if (from == Items.size()) return kNotInMap;
  size_t end = groupEnd(Items, from);
  // Cleared only once the item is found, so a failed copy keeps the earlier clipboard. The
  // clipboard holds copies of its own, which later edits or deletions in the map do not touch.
  copied_.clear();
  for (size_t i = from; i < end; ++i) copied_.push_back(std::make_unique<Item>(*Items[i]));
  return {};
}

base::Error Map::Cut(const Item* item) {
  // Copying comes first because Delete frees the items; if it fails, nothing is deleted.
  if (base::Error e = Copy(item)) return e;
  return Delete(item);
}

// Inserts fresh copies and leaves the clipboard filled, so the same group can be pasted again.
// Returns the new items, which the map owns.
base::Result<std::vector<Item*>> Map::Paste(const Item* before) {
  if (copied_.empty()) return base::fail(kEmptyClipboard);
  size_t at = before ? indexOf(before) : Items.size();
  if (before && at == Items.size()) return base::fail(kNotInMap);
  int savedMaxID = maxID_;
  ItemList copies;
  std::unordered_map<int, int> renumbered;
  for (const auto& item : copied_) {
    auto copy = std::make_unique<Item>(*item);
    copy->SampleData.clear();
    // Only an ID still in use is replaced: with item 7 in the map and 12 as the highest ID, its
    // copy becomes 13. After a cut the old ID is free and is kept.
    if (FindItem(copy->ID)) {
      copy->ID = ++maxID_;
      renumbered.emplace(item->ID, copy->ID);
    }
    copies.push_back(std::move(copy));
  }
  std::set<int> pastedIDs;
  for (const auto& copy : copies) pastedIDs.insert(copy->ID);
  for (auto& copy : copies) {
    // Lookups between items of the group must follow the new numbers, or they would still name the
    // originals.
    for (int& id : copy->Lookups) {
      if (auto it = renumbered.find(id); it != renumbered.end()) id = it->second;
    }
    // The map may have changed since the copy, so entries found neither in the group nor in the
    // map are dropped.
    filterLookups(*copy, [&](int id) { return pastedIDs.count(id) || FindItem(id); });
  }
  std::vector<Item*> pasted;
  // The addresses are taken before the list is moved away; moving a unique_ptr leaves the item
  // where it is, so they stay valid.
  for (const auto& copy : copies) pasted.push_back(copy.get());
  if (base::Error e = place(at, std::move(copies))) {
    // Gives back the IDs drawn for copies that were refused.
    maxID_ = savedMaxID;
    return base::fail(e);
  }
  return pasted;
}

base::Error Map::SetMapping(Item* item, std::string mappedName) {
  if (indexOf(item) == Items.size()) return kNotInMap;
  // An empty mapped name is how an unmapped item is recognised, so it cannot serve as a mapping.
  if (mappedName.empty()) {
    return base::Error("mapping: a mapped name cannot be empty (RemoveMapping unmaps an item)");
  }
  item->MappedName = std::move(mappedName);
  return {};
}

void Map::RemoveMapping(Item* item) { item->MappedName.clear(); }

base::Error Map::SetLoopStart(Item* item) {
  if (indexOf(item) == Items.size()) return kNotInMap;
  if (!isSegment(*item)) return base::Error("mapping: only a segment item can start a loop");
  // -1 marks a loop start without lookups. Existing entries are left alone, so a repeated call
  // changes nothing.
  if (item->Lookups.empty()) item->Lookups.push_back(-1);
  return {};
}

void Map::RemoveLoopStart(Item* item) { item->Lookups.clear(); }

base::Error Map::AddLookup(Item* loopStart, const Item* target) {
  size_t start = indexOf(loopStart);
  size_t looked = indexOf(target);
  if (start == Items.size() || looked == Items.size()) return kNotInMap;
  if (!loopStart->IsLoopStart()) return base::Error("mapping: only a loop start has lookups");
  if (isSegment(*target)) {
    return base::Error("mapping: a lookup names an element or sub-element item");
  }
  if (target->MappedName.empty()) {
    return base::Error(fmt::format(
        "mapping: item {} is not mapped: a looked-up item needs a flat field of its own",
        target->ID));
  }
  std::vector<int> loops = loopNumbers();
  // The target's loop number must be strictly lower, so items of the same loop are refused too.
  if (loops[looked] >= loops[start]) {
    return base::Error("mapping: a lookup names an item of an earlier loop");
  }
  auto& lookups = loopStart->Lookups;
  if (std::find(lookups.begin(), lookups.end(), target->ID) != lookups.end()) {
    return base::Error(fmt::format("mapping: the loop start already looks up item {}", target->ID));
  }
  // The marker gives way to the first real entry: {-1} becomes {7}.
  std::erase(lookups, -1);
  lookups.push_back(target->ID);
  return {};
}

base::Error Map::RemoveLookup(Item* loopStart, int id) {
  auto& lookups = loopStart->Lookups;
  auto it = std::find(lookups.begin(), lookups.end(), id);
  // -1 is the marker and not a lookup, so it cannot be removed here; RemoveLoopStart clears it.
  if (id == -1 || it == lookups.end()) {
    return base::Error(fmt::format("mapping: the loop start does not look up item {}", id));
  }
  lookups.erase(it);
  if (lookups.empty()) lookups.push_back(-1);
  return {};
}

// Counts only items placed in the map. An item created but not yet added can see its ID issued
// again, and place then refuses the second of the two. An empty map starts again at 1.
void Map::ResetMaxID() {
  maxID_ = 0;
  for (const auto& item : Items) maxID_ = std::max(maxID_, item->ID);
}

}  // namespace mapping
