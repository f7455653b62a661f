// The map file: delimited text, a 13-field header and one 8-field record
// per item.
#include <fmt/format.h>

#include <charconv>
#include <climits>

#include "base/atomicfile.h"
#include "base/quote.h"
#include "base/utf8.h"
#include "mapping/internal/csvwrite.h"
#include "mapping/map.h"
#include "parser/csv.h"

namespace mapping {
namespace {

// readMap refuses a record of another size, and that check is what makes the fixed indexes h[0] to
// h[12] and f[0] to f[7] valid. A new field has to be added here, in the reading code and in
// Map::Save together, and files with the old count are then refused.
constexpr size_t kHeaderFields = 13;
constexpr size_t kItemFields = 8;

// A decimal integer as the map file writes it: an optional sign and digits.
base::Result<int> atoi(std::string_view s) {
  // The sign is taken off by hand because std::from_chars takes no leading plus.
  std::string_view digits = s;
  bool neg = false;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    neg = digits[0] == '-';
    digits.remove_prefix(1);
  }
  long long v = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  // std::from_chars accepts a minus of its own, so the test of the first character is what refuses
  // "+-5" and "--5". A number too long for long long passes this test, since its digits are all
  // consumed, and is reported as out of range below.
  if (digits.empty() || digits[0] < '0' || digits[0] > '9' ||
      end != digits.data() + digits.size() || ec == std::errc::invalid_argument) {
    return base::fail(fmt::format("strconv.Atoi: parsing {}: invalid syntax", base::quoted(s)));
  }
  // The sign goes back on before the range test, so "-2147483648" is accepted as INT_MIN while
  // "2147483648" is refused.
  if (neg) v = -v;
  if (ec == std::errc::result_out_of_range || v > INT_MAX || v < INT_MIN) {
    return base::fail(fmt::format("strconv.Atoi: parsing {}: value out of range", base::quoted(s)));
  }
  return static_cast<int>(v);
}

// A failure of the record that begins on `line`.
base::Error atLine(int line, const base::Error& e) {
  return base::Error::wrap(fmt::format("line {}: {}", line, e.text()), e);
}

// Relies on the caller having checked that f holds kItemFields fields. The first bad number ends
// the read, and its error carries no line number until readMap adds one.
base::Result<std::unique_ptr<Item>> readItem(const std::vector<parser::Element>& f) {
  auto item = std::make_unique<Item>();
  // Save indents the ID of every item that is not a segment, so the ID is trimmed before it is
  // parsed. Lookups and Spread go to atoi as they stand.
  auto id = atoi(base::trimSpace(f[0].Text));
  if (!id) return base::fail(id.error());
  item->ID = *id;
  const std::string& type = f[1].Text;
  // Any type other than "E" or "U" is read as a segment, not only the "S" that Save writes.
  item->Type = type == "E"   ? ItemType::Element
               : type == "U" ? ItemType::SubElement
                             : ItemType::Segment;
  item->Constant = f[2].Text;
  item->Name = f[3].Text;
  item->Function = f[4].Text;
  std::string_view lookups = f[6].Text;
  // Splits at each bar and skips empty parts: "3||7" gives 3 and 7, and an empty field gives no
  // lookups.
  while (!lookups.empty()) {
    size_t bar = lookups.find('|');
    std::string_view part = lookups.substr(0, bar);
    if (!part.empty()) {
      auto n = atoi(part);
      if (!n) return base::fail(n.error());
      item->Lookups.push_back(*n);
    }
    // Without this break the last part would be parsed forever: npos + 1 wraps to 0, so
    // remove_prefix would take nothing away.
    if (bar == std::string_view::npos) break;
    lookups.remove_prefix(bar + 1);
  }
  // An empty Spread is an error here, unlike an empty Lookups field.
  auto spread = atoi(f[5].Text);
  if (!spread) return base::fail(spread.error());
  item->Spread = *spread;
  std::string_view mapped = f[7].Text;
  // At most one bracket comes off each end, so a name that itself has brackets survives: "[a]" is
  // saved as "[[a]]" and read back as "[a]". A name without brackets is taken whole.
  if (mapped.starts_with('[')) mapped.remove_prefix(1);
  if (mapped.ends_with(']')) mapped.remove_suffix(1);
  item->MappedName = mapped;
  return item;
}

// The header and the items of a map file.
base::Result<Map> readMap(parser::CSV& r) {
  // Scan returning false without an error means there was no record at all. ErrEndOfInput stands
  // for that case, and LoadFile words it as an empty file.
  if (!r.Scan()) return base::fail(r.Err() ? r.Err() : base::ErrEndOfInput);
  const auto& h = r.Segment().Elems;
  if (h.size() != kHeaderFields) {
    return base::fail(atLine(r.line(), base::Error(fmt::format("got {} fields, expected {} fields",
                                                               h.size(), kHeaderFields))));
  }
  Map m;
  m.UUID = h[0].Text;
  m.Name = h[1].Text;
  m.Direction = h[2].Text;
  m.EDIFormat = h[3].Text;
  m.FlatFormat = h[4].Text;
  m.Release = h[5].Text;
  m.TsNum = h[6].Text;
  m.DetectSep = h[7].Text == "true";
  m.Crlf = h[8].Text;
  m.SegmSep = h[9].Text;
  m.ElemSep = h[10].Text;
  m.SubSep = h[11].Text;
  m.CSVSep = h[12].Text;
  // Stays 0 when the map has no items or no ID above 0.
  int maxID = 0;
  while (r.Scan()) {
    const auto& f = r.Segment().Elems;
    if (f.size() != kItemFields) {
      return base::fail(atLine(
          r.line(),
          base::Error(fmt::format("got {} fields, expected {} fields", f.size(), kItemFields))));
    }
    auto item = readItem(f);
    if (!item) return base::fail(atLine(r.line(), item.error()));
    (*item)->Line = r.line();
    maxID = std::max(maxID, (*item)->ID);
    m.Items.push_back(std::move(*item));
  }
  // Scan returns false at the end of the input and on a failure alike. Without this test a file
  // that breaks off in the middle would load as a shorter map.
  if (r.Err()) return base::fail(r.Err());
  m.setMaxID(maxID);
  return m;
}

}  // namespace

// Reads from any source and sets no file name on the map; LoadFile adds the name, both to the map
// and to the errors.
base::Result<Map> Load(parser::Source& in) {
  parser::CSV r(in, ",");
  r.setTrimLeadingSpace(true);
  return readMap(r);
}

base::Result<Map> LoadFile(const std::string& path) {
  parser::FileSource in;
  if (base::Error e = in.open(path)) return base::fail(e);
  auto m = Load(in);
  if (!m) {
    const base::Error& e = m.error();
    std::string why = e.is(base::ErrEndOfInput) ? "EOF: the file is empty" : e.text();
    return base::fail(base::Error::wrap(fmt::format("map {}: {}", base::quoted(path), why), e));
  }
  m->setFileName(path);
  return m;
}

// Appends to `out` without clearing it. The order of the fields in both kinds of record must match
// the indexes in readMap and readItem.
void Map::Save(std::string& out) const {
  auto record = [&out](std::initializer_list<std::string_view> fields) {
    bool first = true;
    for (std::string_view f : fields) {
      if (!first) out += ',';
      first = false;
      internal::appendField(out, f, ",");
    }
    out += '\n';
  };
  record({UUID, Name, Direction, EDIFormat, FlatFormat, Release, TsNum,
          DetectSep ? "true" : "false", Crlf, SegmSep, ElemSep, SubSep, CSVSep});
  for (const auto& item : Items) {
    std::string id = std::to_string(item->ID);
    // The indent only sets elements off from their segment for a human reader, as in "    12"; the
    // type field decides what the item is.
    if (item->Type != ItemType::Segment) id.insert(0, "    ");
    const char* type = item->Type == ItemType::Element      ? "E"
                       : item->Type == ItemType::SubElement ? "U"
                                                            : "S";
    std::string lookups;
    for (size_t i = 0; i < item->Lookups.size(); ++i) {
      if (i > 0) lookups += '|';
      lookups += std::to_string(item->Lookups[i]);
    }
    std::string mapped = item->MappedName.empty() ? "" : "[" + item->MappedName + "]";
    // The strings made by to_string live until the call ends, so the views in the list stay valid
    // while record uses them.
    record({id, type, item->Constant, item->Name, item->Function, std::to_string(item->Spread),
            lookups, mapped});
  }
}

// The map takes the new file name only after the write has succeeded, so a failed save leaves it
// tied to its former file.
base::Error Map::SaveFile(const std::string& path) {
  std::string text;
  Save(text);
  if (base::Error e = base::writeFileAtomic(path, text)) return e;
  fileName_ = path;
  return {};
}

}  // namespace mapping
