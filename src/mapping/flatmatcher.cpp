/*
 * Translates flat input by comparing each record's name with the loop starts of the map and
 * passing its fields to the mapped items of that loop. The layout of loops is built before reading
 * and holds pointers into the map, whose items must stay in place during the run. Delimited text
 * is matched by column, other input by element name.
 */
#include "mapping/flatmatcher.h"

#include <memory>

#include "base/utf8.h"
#include "mapping/controlnum.h"
#include "mapping/flatoutput.h"
#include "mapping/prepare.h"
#include "parser/csv.h"
#include "parser/flatxml.h"
#include "tscript/tscript.h"

namespace mapping {
namespace {

// Records between two looks at the stop request.
constexpr unsigned kCancelCheck = 4096;

}  // namespace

base::Error FlatMatcher::match(const parser::Segment& s, Output& out, bool byPosition) {
  for (const Row& row : layout_) {
    if (s.Elems.empty()) break;
    const Item& start = *row.items[0];
    bool hit = byPosition ? start.MappedName == s.Elems[0].Text : row.tags[0] == s.Elems[0].Name;
    // The search goes on after a hit, so loops that share a record name each receive the record,
    // with a write before each.
    if (!hit) continue;
    if (base::Error e = out.Write()) return e;
    for (size_t i = 1; i < s.Elems.size(); ++i) {
      const parser::Element& el = s.Elems[i];
      if (byPosition) {
        // Column 0 is the record name, so column i belongs to item i; surplus columns are ignored.
        if (i >= row.items.size()) break;
        if (base::Error e = out.AddData(row.items[i], el.Text)) return e;
        continue;
      }
      // Items with the same cleaned name each get the value.
      for (size_t j = 0; j < row.items.size(); ++j) {
        if (row.tags[j] != el.Name) continue;
        if (base::Error e = out.AddData(row.items[j], base::trimSpace(el.Text))) return e;
      }
    }
  }
  return {};
}

base::Error FlatMatcher::Run(const base::Context& ctx, Map& m, parser::Source& in, Output& out) {
  if (base::Error e = m.CompileScripts()) return e;
  m.scripts().stopOn(ctx.token());
  bool byPosition = m.FlatFormat == "csv";
  std::unique_ptr<parser::Reader> reader;
  if (byPosition) {
    reader = std::make_unique<parser::CSV>(in, flatSeparator(m));
  } else {
    reader = std::make_unique<parser::FlatXML>(in);
  }
  layout_.clear();
  for (const auto& item : m.Items) {
    if (item->MappedName.empty()) continue;
    if (item->IsLoopStart()) layout_.emplace_back();
    // The first mapped item has to be a loop start, because back() needs an existing row.
    layout_.back().items.push_back(item.get());
    layout_.back().tags.push_back(cleanTag(item->MappedName));
  }
  m.ClearData();
  unsigned sinceCheck = 0;
  while (reader->Scan()) {
    if (++sinceCheck == kCancelCheck) {
      sinceCheck = 0;
      if (ctx.canceled()) return ctx.err();
    }
    if (base::Error e = match(reader->Segment(), out, byPosition)) return e;
  }
  // match writes only when a new record arrives, so the last record is still pending here.
  if (base::Error e = out.Write()) return e;
  if (base::Error e = out.WriteLast()) return e;
  if (reader->Err()) return reader->Err();
  return SaveControlNum(m);
}

}  // namespace mapping
