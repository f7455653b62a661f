#include "mapping/prepare.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>

#include "base/quote.h"
#include "parser/csv.h"
#include "tscript/tscript.h"

namespace mapping {
namespace {

// "map "<file>"", or "map" for a map that was not read from a file.
std::string mapName(const Map& m) {
  return m.fileName().empty() ? "map" : "map " + base::quoted(m.fileName());
}

base::Error mapError(const Map& m, std::string_view what) {
  return base::Error(fmt::format("{}: {}", mapName(m), what));
}

// Names the map file, the item's line in it and the item before `what`.
base::Error itemError(const Map& m, const Item& item, std::string_view what) {
  std::string where = mapName(m);
  if (item.Line > 0) where += fmt::format(", line {}", item.Line);
  return base::Error(
      fmt::format("{}: item {} {} {}", where, item.ID, base::quoted(item.Name), what));
}

// Every column of a flat record costs memory in every record written, so a
// Spread beyond what a flat file can hold is refused rather than allocated.
base::Error checkRecordWidths(const Map& m) {
  constexpr std::int64_t kMaxColumns = parser::CSV::kMaxFields;
  std::int64_t columns = 0;
  for (const auto& item : m.Items) {
    if (item->MappedName.empty()) continue;
    if (item->IsLoopStart())
      columns = std::count_if(item->Lookups.begin(), item->Lookups.end(),
                              [](int id) { return id != -1; });
    columns += std::max(item->Spread, 1);
    if (columns > kMaxColumns) {
      return itemError(m, *item,
                       fmt::format("has Spread {}: a flat record holds at most {} columns",
                                   item->Spread, kMaxColumns));
    }
  }
  return {};
}

}  // namespace

std::string flatSeparator(const Map& m) {
  if (m.CSVSep == "tab") return "\t";
  if (m.CSVSep.empty()) return ",";
  unsigned char lead = static_cast<unsigned char>(m.CSVSep[0]);
  size_t len = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  return m.CSVSep.substr(0, len);
}

base::Error checkRunnable(const Map& m) {
  if (m.Items.empty()) return mapError(m, "no items in the mapping");
  for (const auto& item : m.Items) {
    if (item->MappedName.empty()) continue;
    if (!item->IsLoopStart()) {
      return itemError(m, *item,
                       "is mapped before any loop start: the first mapped item must be a loop "
                       "start");
    }
    break;
  }
  // A script that does not parse is the map's fault, found before any input
  // is read rather than blamed on the first one.
  tscript::Scripts scripts;
  for (const auto& item : m.Items) {
    if (item->Function.empty()) continue;
    if (base::Error e = scripts.Compile(item->ID, item->Function)) {
      return itemError(m, *item, "has a script that does not parse: " + e.text());
    }
  }
  if (isEDIOutput(m)) {
    const Item& first = *m.Items.front();
    if (first.Type != ItemType::Segment) {
      return itemError(m, first,
                       "is the first item but not a segment: a map for EDI output must begin "
                       "with a segment");
    }
    if (m.FlatFormat == "odbc") {
      return mapError(m, "FlatFormat \"odbc\" has no reader for flat input: use csv or xml");
    }
    if (m.FlatFormat != "csv" && m.FlatFormat != "xml") {
      return mapError(m, "unexpected value in FlatFormat: " + base::quoted(m.FlatFormat));
    }
    return {};
  }
  for (const auto& item : m.Items) {
    if (item->Type == ItemType::Segment && item->Constant.empty()) {
      return itemError(
          m, *item, "has no constant: EDI input needs a segment tag pattern on every segment item");
    }
  }
  return checkRecordWidths(m);
}

}  // namespace mapping
