/*
 * Implements the map's basic operations over Items, whose order carries the structure: a segment
 * owns the items after it up to the next segment, and a loop runs from its start to the next loop
 * start. Lookups refer to items by ID, so renumbering has to rewrite them too. Scripts are
 * compiled under item IDs as well, separately from the items.
 */
#include "mapping/map.h"

#include <fmt/format.h>

#include <set>
#include <unordered_map>

#include "base/quote.h"
#include "mapping/controlnum.h"
#include "tscript/tscript.h"

namespace mapping {

std::string Item::String() const {
  if (IsLoopStart()) return Name + " **LoopStart";
  if (!MappedName.empty()) return Name + ", Mapped to: " + base::quoted(MappedName);
  return Name;
}

// These members are defined here because the header only forward-declares Scripts, and unique_ptr
// needs the complete type to destroy it.
Map::Map() : scripts_(std::make_unique<tscript::Scripts>()) {}
Map::Map(Map&&) noexcept = default;
Map& Map::operator=(Map&&) noexcept = default;
Map::~Map() = default;

base::Error Map::CheckUniqueIDs() const {
  std::set<int> seen;
  for (const auto& item : Items) {
    if (!seen.insert(item->ID).second) {
      return base::Error(fmt::format(
          "map has non-unique IDs. Duplicate ID: {}. Reindex map or fix manually.", item->ID));
    }
  }
  return {};
}

void Map::ClearData() {
  for (auto& item : Items) item->SampleData.clear();
}

Item* Map::FindItem(int id) const {
  for (const auto& item : Items) {
    if (item->ID == id) return item.get();
  }
  return nullptr;
}

std::vector<Item*> Map::Nested(const Item* item) const {
  std::vector<Item*> out;
  size_t i = 0;
  while (i < Items.size() && Items[i].get() != item) ++i;
  if (i == Items.size()) return out;
  out.push_back(Items[i].get());
  if (item->Type != ItemType::Segment) return out;
  for (++i; i < Items.size() && Items[i]->Type != ItemType::Segment; ++i)
    out.push_back(Items[i].get());
  return out;
}

// Loops are counted flat, without nesting: starts at indexes 1 and 3 of five items give 0, 1, 1,
// 2, 2.
std::vector<int> Map::loopNumbers() const {
  std::vector<int> loops;
  loops.reserve(Items.size());
  int loop = 0;
  for (const auto& item : Items) {
    if (item->IsLoopStart()) ++loop;
    loops.push_back(loop);
  }
  return loops;
}

bool Map::IsSameLoop(const Item* a, const Item* b) const {
  std::vector<int> loops = loopNumbers();
  auto loopOf = [&](const Item* item) {
    for (size_t i = 0; item && i < Items.size(); ++i) {
      if (Items[i].get() == item) return loops[i];
    }
    return 0;
  };
  return loopOf(a) == loopOf(b);
}

void Map::Reindex() {
  std::set<int> referenced;
  for (const auto& item : Items) {
    for (int id : item->Lookups) {
      if (id != -1) referenced.insert(id);
    }
  }
  // Lookups may name later items, so all new IDs are settled before any lookup changes. IDs 7 and
  // 4, with 4 looking up 7, become 1 and 2, with 2 looking up 1.
  std::unordered_map<int, int> renumbered;
  int next = 0;
  for (auto& item : Items) {
    ++next;
    if (referenced.count(item->ID)) renumbered.emplace(item->ID, next);
    item->ID = next;
  }
  maxID_ = next;
  for (auto& item : Items) {
    for (int& id : item->Lookups) {
      if (id == -1) continue;
      auto it = renumbered.find(id);
      // A lookup whose item is not in the map becomes 0, an ID no item has after renumbering.
      id = it == renumbered.end() ? 0 : it->second;
    }
  }
}

base::Error Map::CompileScripts() {
  // The old scripts are dropped first, so they are gone even when a later step fails.
  scripts_ = std::make_unique<tscript::Scripts>();
  auto nums = LoadControlNum(*this);
  if (!nums) return nums.error();
  scripts_->ControlNum = *nums;
  for (const auto& item : Items) {
    if (item->Function.empty()) continue;
    if (base::Error e = scripts_->Compile(item->ID, item->Function)) return e;
  }
  return {};
}

}  // namespace mapping
