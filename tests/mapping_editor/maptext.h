#pragma once

#include <fmt/format.h>

#include <sstream>
#include <string>

#include "mapping/map.h"

namespace editortest {

/// A map from a compact layout: words such as "S1", "E2", "U3" give the
/// type letter and ID of each item; "S4*" marks a loop start, "S4[2,3]" a
/// loop start looking up items 2 and 3, "E2=Name" a mapped item.
inline mapping::Map layout(const std::string& words) {
  mapping::Map m;
  std::istringstream in(words);
  std::string word;
  while (in >> word) {
    auto item = std::make_unique<mapping::Item>();
    item->Type = word[0] == 'S'   ? mapping::ItemType::Segment
                 : word[0] == 'E' ? mapping::ItemType::Element
                                  : mapping::ItemType::SubElement;
    size_t pos = 1;
    item->ID = std::stoi(word.substr(1), &pos);
    pos += 1;
    item->Name = word.substr(0, pos);
    std::string rest = word.substr(pos);
    if (rest.starts_with("*")) {
      item->Lookups = {-1};
      rest.erase(0, 1);
    } else if (rest.starts_with("[")) {
      size_t close = rest.find(']');
      std::istringstream ids(rest.substr(1, close - 1));
      for (std::string id; std::getline(ids, id, ',');) item->Lookups.push_back(std::stoi(id));
      rest.erase(0, close + 1);
    }
    if (rest.starts_with("=")) item->MappedName = rest.substr(1);
    m.Items.push_back(std::move(item));
  }
  m.ResetMaxID();
  return m;
}

/// The map in the layout words of `layout` (mapped names left out).
inline std::string words(const mapping::Map& m) {
  std::string out;
  for (const auto& item : m.Items) {
    if (!out.empty()) out += ' ';
    out += item->Type == mapping::ItemType::Segment   ? 'S'
           : item->Type == mapping::ItemType::Element ? 'E'
                                                      : 'U';
    out += std::to_string(item->ID);
    if (item->Lookups == std::vector<int>{-1}) {
      out += '*';
    } else if (!item->Lookups.empty()) {
      out += fmt::format("[{}]", fmt::join(item->Lookups, ","));
    }
  }
  return out;
}

/// The item with an ID; fails the test when there is none.
inline mapping::Item* item(const mapping::Map& m, int id) {
  mapping::Item* found = m.FindItem(id);
  if (!found) throw std::runtime_error(fmt::format("no item {}", id));
  return found;
}

}  // namespace editortest
