/*
 * Looks up the definitions, codes, rules and repeat counters of one transaction set in hash maps
 * keyed by ID or path. The plain lookups answer an unknown key with null or false, while the Get
 * functions turn it into an error with a message. Records and counters are handed out as pointers
 * into the maps, so they hold only as long as the Metadata lives and the list behind them stays
 * unchanged.
 */
#include "validstd/metadata.h"

#include <fmt/format.h>

#include <charconv>
#include <limits>

namespace validstd {

const base::Error ErrDefNotFound("definition not found");

namespace {

constexpr const char* kUnrecognizedSegment =
    "Unrecognized segment. Not found in segment definitions";

// Only the first six elements are searched for the qualifier of a segment.
constexpr int kQualifierSearchWidth = 6;

bool inRange(int index, size_t size) { return index >= 0 && size_t(index) < size; }

// Uses find because operator[] would add an empty entry for an unknown key. The result type
// follows the map, so const lookups yield pointers to const and Repeats a counter the caller can
// change.
template <class Map>
auto* findIn(Map& map, const std::string& key) {
  auto it = map.find(key);
  return it == map.end() ? nullptr : &it->second;
}

}  // namespace

int parseMaxUse(std::string_view text) {
  if (text.empty() || text.find('>') != std::string_view::npos) return -1;
  int value = 0;
  // from_chars stops at the first non-digit, so the end check turns down "10 " and "5x". With the
  // sign and overflow checks, "10" gives 10, while "-3" and "99999999999" give -1.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < 0) return -1;
  return value;
}

RepeatCount RepeatCount::fromSegment(const Segment& s) {
  RepeatCount rc;
  rc.LoopStart = s.LoopStart;
  rc.SegmMaxRpt = parseMaxUse(s.MaxLoop);
  rc.LoopMaxRpt = parseMaxUse(s.LoopRpt);
  return rc;
}

const Metadata::ElementList* Metadata::Elements(const std::string& segmID) const {
  return findIn(Segms, segmID);
}

const Metadata::RuleList* Metadata::Syntax(const std::string& id) const {
  return findIn(Syntaxes, id);
}

const Definitions* Metadata::Definitions(const std::string& elemID) const {
  return findIn(Defs, elemID);
}

bool Metadata::XPathMandatory(const std::string& path) const {
  const bool* mandatory = findIn(XPaths_mnd, path);
  return mandatory && *mandatory;
}

RepeatCount* Metadata::Repeats(const std::string& path) { return findIn(Rpts, path); }

base::Result<const Metadata::ElementList*> Metadata::GetElements(const std::string& segmID) const {
  const ElementList* elements = Elements(segmID);
  if (!elements) return base::fail(kUnrecognizedSegment);
  return elements;
}

base::Result<const Element*> Metadata::GetElement(const std::string& segmID, int index) const {
  const ElementList* elements = Elements(segmID);
  if (!elements) return base::fail(kUnrecognizedSegment);
  // The index counts from 0 and the message from 1: index 4 in a segment of 4 elements reports
  // Expected: 4, Found: 5.
  if (!inRange(index, elements->size())) {
    return base::fail(fmt::format("Segment contains too many elements. Expected: {}, Found: {}",
                                  elements->size(), index + 1));
  }
  return &(*elements)[index];
}

base::Result<const Element*> Metadata::GetSubelement(const std::string& compositeID,
                                                     int index) const {
  const ElementList* components = findIn(Elems, compositeID);
  if (!components) return base::fail("Element does not have subelements.");
  if (!inRange(index, components->size())) {
    return base::fail(fmt::format("Element contains too many subelements. Expected: {}, Found: {}",
                                  components->size(), index + 1));
  }
  return &(*components)[index];
}

base::Result<std::pair<int, std::string>> Metadata::GetQualName(
    const std::vector<std::string>& fields) const {
  if (fields.empty()) return base::fail("No segment Id. Element array is empty.");
  const ElementList* elements = Elements(fields[0]);
  if (!elements) return base::fail(kUnrecognizedSegment);
  int width = static_cast<int>(std::min<size_t>(kQualifierSearchWidth, elements->size()));
  for (int i = 0; i < width; ++i) {
    const Element& el = (*elements)[i];
    if (el.Name.find("Qualifier") == std::string::npos &&
        el.Name.find("Identifier") == std::string::npos) {
      continue;
    }
    // Field 0 is the segment ID, so element i lies in field i + 1: a qualifier at i = 2 needs at
    // least 4 fields and is reported as position 3. The first element whose name matches decides;
    // a missing field or an unknown code fails without trying later elements.
    if (size_t(i) + 1 >= fields.size()) return base::fail(ErrDefNotFound);
    // The type needs its namespace because the member function Definitions hides it inside
    // Metadata.
    if (const validstd::Definitions* defs = Definitions(el.ElemID)) {
      for (const Definition& d : *defs) {
        if (d.Code == fields[i + 1]) return std::pair{i + 1, d.Descr};
      }
    }
    return base::fail(ErrDefNotFound);
  }
  return base::fail(ErrDefNotFound);
}

void Metadata::ResetRepeatCounts() {
  // Bound by reference so the zeros reach the stored counters; the limits and LoopStart stay as
  // they are.
  for (auto& [path, rc] : Rpts) {
    rc.SegmRpt = 0;
    rc.LoopRpt = 0;
  }
}

}  // namespace validstd
