#include "mapping/prepare.h"

#include <fmt/format.h>

#include "base/quote.h"

namespace mapping {

std::string flatSeparator(const Map& m) {
  if (m.CSVSep == "tab") return "\t";
  if (m.CSVSep.empty()) return ",";
  unsigned char lead = static_cast<unsigned char>(m.CSVSep[0]);
  size_t len = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  return m.CSVSep.substr(0, len);
}

base::Error CheckRunnable(const Map& m) {
  if (m.Items.empty()) return base::Error("no items in the mapping");
  for (const auto& item : m.Items) {
    if (item->MappedName.empty()) continue;
    if (!item->IsLoopStart()) {
      return base::Error(
          fmt::format("map item {} {} is mapped before any loop start: the first mapped item must "
                      "be a loop start",
                      item->ID, base::quoted(item->Name)));
    }
    break;
  }
  if (isEDIOutput(m)) {
    const Item& first = *m.Items.front();
    if (first.Type != ItemType::Segment) {
      return base::Error(
          fmt::format("map item {} {} is the first item but not a segment: a map for EDI output "
                      "must begin with a segment",
                      first.ID, base::quoted(first.Name)));
    }
    if (m.FlatFormat == "odbc") {
      return base::Error("FlatFormat \"odbc\" has no reader for flat input: use csv or xml");
    }
    if (m.FlatFormat != "csv" && m.FlatFormat != "xml") {
      return base::Error("unexpected value in FlatFormat: " + base::quoted(m.FlatFormat));
    }
    return {};
  }
  for (const auto& item : m.Items) {
    if (item->Type == ItemType::Segment && item->Constant.empty()) {
      return base::Error(
          fmt::format("segment item {} {} has no constant: EDI input needs a segment tag pattern "
                      "on every segment item",
                      item->ID, base::quoted(item->Name)));
    }
  }
  return {};
}

}  // namespace mapping
