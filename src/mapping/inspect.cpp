// The editing operations that look at a map without changing it: where an
// item stands, comparison, the printed tree and the example flat file.
#include <fmt/format.h>

#include "base/quote.h"
#include "mapping/flatoutput.h"
#include "mapping/internal/csvwrite.h"
#include "mapping/map.h"
#include "mapping/prepare.h"

namespace mapping {
namespace {

bool sameItem(const Item& a, const Item& b) {
  return a.ID == b.ID && a.Type == b.Type && a.Name == b.Name && a.MappedName == b.MappedName &&
         a.Constant == b.Constant && a.Function == b.Function && a.Lookups == b.Lookups &&
         a.Spread == b.Spread;
}

// One column of an example record: the item that fills it and whether it
// repeats a looked-up value.
struct ExampleColumn {
  const Item* item;
  bool lookup;
};

// The record layouts the map writes (EDI input: spread and lookup columns
// as the flat output builds them) or reads (EDI output: one column per
// mapped item, as the flat matcher matches them).
std::vector<std::vector<ExampleColumn>> exampleLayouts(const Map& m) {
  std::vector<std::vector<ExampleColumn>> layouts;
  bool reads = isEDIOutput(m);
  for (const auto& item : m.Items) {
    if (item->MappedName.empty()) continue;
    if (item->IsLoopStart()) layouts.emplace_back();
    if (layouts.empty()) continue;  // mapped before any loop start: no record holds it
    int columns = reads ? 1 : std::max(item->Spread, 1);
    for (int i = 0; i < columns; ++i) layouts.back().push_back({item.get(), false});
    if (reads || !item->IsLoopStart()) continue;
    for (int id : item->Lookups) {
      if (id != -1) layouts.back().push_back({m.FindItem(id), true});
    }
  }
  return layouts;
}

}  // namespace

Item* Map::FindSegm(const Item* item) const {
  size_t i = indexOf(item);
  while (i < Items.size()) {
    if (Items[i]->Type == ItemType::Segment) return Items[i].get();
    if (i == 0) break;
    --i;
  }
  return nullptr;
}

std::optional<Map::SegmentPos> Map::FindSegmentAndPos(const Item* item) const {
  Item* segment = FindSegm(item);
  if (!segment) return std::nullopt;
  SegmentPos pos{segment, 0, 0};
  if (item == segment) return pos;
  for (Item* owned : Nested(segment)) {
    if (owned == segment) continue;
    if (owned->Type == ItemType::Element) {
      ++pos.n, pos.k = 0;
    } else {
      ++pos.k;
    }
    if (owned == item) break;
  }
  return pos;
}

bool Map::HasQualifierBelow(const Item* segment) const {
  for (const Item* owned : Nested(segment)) {
    if (owned != segment && !owned->Constant.empty()) return true;
  }
  return false;
}

bool Map::Same(const Map& other) const {
  if (UUID != other.UUID || Name != other.Name || Direction != other.Direction ||
      EDIFormat != other.EDIFormat || FlatFormat != other.FlatFormat || Release != other.Release ||
      TsNum != other.TsNum || DetectSep != other.DetectSep || Crlf != other.Crlf ||
      SegmSep != other.SegmSep || ElemSep != other.ElemSep || SubSep != other.SubSep ||
      CSVSep != other.CSVSep || Items.size() != other.Items.size()) {
    return false;
  }
  for (size_t i = 0; i < Items.size(); ++i) {
    if (!sameItem(*Items[i], *other.Items[i])) return false;
  }
  return true;
}

void Map::Print(std::string& out) const {
  for (const auto& item : Items) {
    out.append(item->Type == ItemType::Segment ? 0 : item->Type == ItemType::Element ? 4 : 8, ' ');
    out += fmt::format("{} {}", item->ID, item->String());
    if (!item->Constant.empty()) out += " constant " + base::quoted(item->Constant);
    if (!item->Function.empty()) out += " script " + base::quoted(item->Function);
    std::string lookups;
    for (int id : item->Lookups) {
      if (id != -1) lookups += fmt::format("{}{}", lookups.empty() ? "" : ",", id);
    }
    if (!lookups.empty()) out += " lookups " + lookups;
    if (item->Spread > 1) out += fmt::format(" spread {}", item->Spread);
    out += '\n';
  }
}

std::string Map::GenerateExample() const {
  std::string out;
  bool xml = FlatFormat == "xml";
  std::string sep = flatSeparator(*this);
  if (xml) out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<edi>\r\n";
  for (const auto& layout : exampleLayouts(*this)) {
    const Item& start = *layout.front().item;
    std::string recordTag = cleanTag(start.MappedName);
    if (xml) out += "<" + recordTag + ">\r\n";
    const Item* previous = nullptr;
    for (size_t i = 0; i < layout.size(); ++i) {
      const ExampleColumn& column = layout[i];
      // Spread columns after the first stay empty: the sample holds one value.
      bool spreadRepeat = !column.lookup && column.item == previous;
      previous = column.item;
      std::string_view value;
      if (i == 0) {
        value = start.MappedName;
      } else if (column.item && !spreadRepeat) {
        value = column.item->SampleData;
      }
      if (!xml) {
        if (i > 0) out += sep;
        internal::appendField(out, value, sep);
        continue;
      }
      if (i == 0) continue;
      std::string tag = column.item ? cleanTag(column.item->MappedName) : "";
      out += "    <" + tag + ">";
      appendEscapedXML(out, value);
      out += "</" + tag + ">\r\n";
    }
    out += xml ? "</" + recordTag + ">\r\n" : "\n";
  }
  if (xml) out += "</edi>\r\n";
  return out;
}

}  // namespace mapping
