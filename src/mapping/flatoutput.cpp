/*
 * Collects values into per-loop rows of fields and writes each row that received data as a CSV
 * line or an XML record. The constructor fixes the columns, AddData fills them, Write emits and
 * empties them, and WriteLast closes the document and flushes. Looked-up columns are the
 * exception: they repeat a value from another loop, survive a write and do not cause a record by
 * themselves. Text passes through the item's script before it is written.
 */
#include "mapping/flatoutput.h"

#include <fmt/format.h>

#include "base/quote.h"
#include "base/utf8.h"
#include "mapping/internal/csvwrite.h"
#include "mapping/prepare.h"
#include "tscript/tscript.h"

namespace mapping {
namespace {

bool allowedInXML(char32_t r) {
  return r == 0x09 || r == 0x0A || r == 0x0D || (r >= 0x20 && r <= 0xD7FF) ||
         (r >= 0xE000 && r <= 0xFFFD) || (r >= 0x10000 && r <= 0x10FFFF);
}

}  // namespace

// FlatMatcher cleans its names with the same function, so written and expected tags agree: "Ship
// To (Name)" becomes "ShipToName".
std::string cleanTag(std::string_view name) {
  std::string out;
  for (char c : name) {
    switch (c) {
      case ' ':
      case '\'':
      case '\\':
      case '/':
      case '"':
      case '(':
      case ')':
      case '[':
      case ']':
        break;
      default:
        out += c;
    }
  }
  return out;
}

// XML text and attribute escaping: beyond the five characters that the
// report page escapes (validout's htmlEscape), tab, CR and LF become
// character references, so that they read back unchanged, and characters
// XML cannot hold (and bytes that are not UTF-8) become U+FFFD.
void appendEscapedXML(std::string& out, std::string_view s) {
  while (!s.empty()) {
    char32_t r;
    size_t n = base::decodeUtf8(s, r);
    if (n == 0 || !allowedInXML(r)) {
      out += "\uFFFD";
      // An undecodable byte is skipped singly, which keeps the loop moving; a decoded but
      // forbidden character is skipped whole. Either gives one U+FFFD.
      s.remove_prefix(n == 0 ? 1 : n);
      continue;
    }
    switch (r) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&#34;";
        break;
      case '\'':
        out += "&#39;";
        break;
      case '\t':
        out += "&#x9;";
        break;
      case '\n':
        out += "&#xA;";
        break;
      case '\r':
        out += "&#xD;";
        break;
      default:
        out.append(s.substr(0, n));
    }
    s.remove_prefix(n);
  }
}

FlatOutput::FlatOutput(Map& m, Sink& w)
    : map_(m), w_(w), format_(m.FlatFormat), sep_(flatSeparator(m)) {
  int index = 0;
  auto addColumn = [&](Item* item, bool lookup) {
    // Column numbers restart with each loop. A lookup whose item is not found still gets its
    // column, with a null item, and the writers check for that.
    Loops.back().push_back(FlatField{item, index++, {}, lookup});
    if (item) fields_[item].emplace_back(Loops.size() - 1, Loops.back().size() - 1);
  };
  for (const auto& owned : m.Items) {
    Item* item = owned.get();
    if (item->MappedName.empty()) continue;
    if (item->IsLoopStart()) {
      Loops.emplace_back();
      index = 0;
    }
    if (Loops.empty()) continue;  // refused before a run: see checkRunnable
    // A Spread of 0 or 1 gives one column, and 3 gives three adjacent columns for the same item.
    for (int i = 0; i < std::max(item->Spread, 1); ++i) addColumn(item, false);
    if (item->IsLoopStart()) {
      // Looked-up columns stand right after the loop start's own, ahead of the loop's other items.
      for (int id : item->Lookups) {
        if (id != -1) addColumn(m.FindItem(id), true);
      }
    }
  }
  filled_.assign(Loops.size(), false);
}

base::Error FlatOutput::AddData(Item* item, std::string_view value) {
  if (item->SampleData.empty()) item->SampleData = value;
  auto it = fields_.find(item);
  if (it == fields_.end()) return {};
  for (auto [loop, col] : it->second) {
    // A lookup shows the latest value, so it is overwritten each time, even by an empty one.
    if (Loops[loop][col].Lookup) Loops[loop][col].Value = value;
  }
  // An empty value needs no column of its own, so it cannot cause the "all full" error below.
  if (value.empty()) return {};
  for (auto [loop, col] : it->second) {
    FlatField& f = Loops[loop][col];
    // Repeated values fill the item's columns from left to right. With a Spread of 2, a third
    // value before the next write finds no room and is an error.
    if (!f.Value.empty()) continue;
    f.Value = value;
    if (!f.Lookup) filled_[loop] = true;
    return {};
  }
  return base::Error(
      fmt::format("{} value {} can not be stored, all loop fields full, add more Spread fields or "
                  "change looping",
                  base::quoted(item->Name), base::quoted(value)));
}

base::Error FlatOutput::runScript(const Item& item, std::string_view text) {
  if (base::Error e = map_.scripts().Execute(item.ID, text, script_)) {
    return base::Error::wrap(
        fmt::format("function failed on item {} with error: {}", item.ID, e.text()), e);
  }
  return {};
}

base::Error FlatOutput::writeCSV(std::vector<FlatField>& layout) {
  line_.clear();
  for (size_t i = 0; i < layout.size(); ++i) {
    FlatField& f = layout[i];
    // The separator comes before the check for a missing item, so such a column stays empty and
    // later ones keep their places.
    if (i > 0) line_ += sep_;
    if (!f.item) continue;
    // The loop start contributes its mapped name as the record name, not the value it received.
    std::string_view text = f.item->IsLoopStart() ? f.item->MappedName : f.Value;
    if (base::Error e = runScript(*f.item, text)) return e;
    internal::appendField(line_, script_, sep_);
    // Looked-up values stay for the following records of the loop.
    if (!f.Lookup) f.Value.clear();
    // Checked after each field, so an oversized record stops growing early instead of being built
    // to its end.
    if (!w_.fits(line_.size())) return w_.overflow();
  }
  line_ += '\n';
  w_.write(line_);
  ++recordsWritten;
  return w_.err();
}

base::Error FlatOutput::writeXML(std::vector<FlatField>& layout) {
  std::string recordTag;
  line_.clear();
  for (FlatField& f : layout) {
    if (!f.item) continue;
    if (f.item->IsLoopStart()) {
      // The tag is kept for the closing element after the loop. The value of the loop start itself
      // is not written.
      recordTag = cleanTag(f.item->MappedName);
      line_ += '<';
      line_ += recordTag;
      line_ += ">\r\n";
    } else {
      if (base::Error e = runScript(*f.item, f.Value)) return e;
      f.Value = script_;
      std::string tag = cleanTag(f.item->MappedName);
      line_ += "    <";
      line_ += tag;
      line_ += '>';
      appendEscapedXML(line_, f.Value);
      line_ += "</";
      line_ += tag;
      line_ += ">\r\n";
    }
    if (!f.Lookup) f.Value.clear();
    if (!w_.fits(line_.size())) return w_.overflow();
  }
  line_ += "</";
  line_ += recordTag;
  line_ += ">\r\n";
  w_.write(line_);
  ++recordsWritten;
  return w_.err();
}

base::Error FlatOutput::Write() {
  bool xml = format_ == "xml";
  if (!xml && format_ != "csv") return {};
  // The header goes out on the first call even if no row is filled, so input without records still
  // yields a root element for WriteLast to close.
  if (xml && !headerXML_) {
    w_.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<edi>\r\n");
    headerXML_ = true;
  }
  for (size_t i = 0; i < Loops.size(); ++i) {
    if (!filled_[i]) continue;
    // Reset before writing, so the next record must bring data of its own. Rows go out in map
    // order, not in the order their values came.
    filled_[i] = false;
    if (base::Error e = xml ? writeXML(Loops[i]) : writeCSV(Loops[i])) return e;
  }
  return w_.err();
}

base::Error FlatOutput::WriteLast() {
  // Closes the root that Write opened, so at least one Write has to come before.
  if (format_ == "xml") w_.write("</edi>\r\n");
  return w_.flush();
}

}  // namespace mapping
