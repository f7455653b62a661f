/*
 * Turns one release, held as JSON, into keyed records in a database and counts them per table.
 * writeRelease builds a Writer, whose run goes through five steps; each reads its own part of the
 * release and stores records through put, the single place that touches the database and the
 * counts. Positions of a transaction set come from flattenStructure, while segments and composites
 * share elementList. The first error ends the run and leaves earlier records in the database, so
 * discarding a partial result is up to the caller.
 */
#include "x12db/convert.h"

#include <fmt/format.h>

#include <limits>

#include "validstd/records.h"
#include "x12db/flatten.h"
#include "x12db/jsonfield.h"

namespace x12db {
namespace {

using nlohmann::json;

// An element whose lengths no source gives is never too short or too long.
constexpr int kUnknownMinSize = 0;
// The largest int lets a plain "size <= MaxSize" comparison hold without a special case for an
// unknown length.
constexpr int kUnknownMaxSize = std::numeric_limits<int>::max();

// Falls back to `unknown` when the member is missing or is not an integer; a length written as a
// string, such as "4", counts as unknown too.
int sizeOf(const json& node, const char* member, int unknown) {
  auto it = node.find(member);
  return it != node.end() && it->is_number_integer() ? it->get<int>() : unknown;
}

// A missing table, or one that is not an object, reads as empty, so its step writes nothing and
// succeeds. The empty object is static because the function returns a reference that must outlive
// the call.
const json& tableOf(const json& release, const char* name) {
  static const json empty = json::object();
  auto it = release.find(name);
  return it != release.end() && it->is_object() ? *it : empty;
}

class Writer {
 public:
  Writer(const json& release, jsondb::RWDatabase& db)
      : release_(release), db_(db), code_(textOf(release, "release")) {}

  [[nodiscard]] base::Result<TableCounts> run() {
    // Every key begins with the release code, so without one no record can be addressed.
    if (code_.empty()) return base::fail("x12db: the release code is missing");
    for (auto step : {&Writer::transactions, &Writer::segments, &Writer::composites,
                      &Writer::syntaxRules, &Writer::codes}) {
      if (auto err = (this->*step)()) return base::fail(err);
    }
    return counts_;
  }

 private:
  // Counts before storing; a failed Put is counted too, but run then returns the error and the
  // counts are dropped. A table without records never gets an entry in the counts.
  [[nodiscard]] base::Error put(const char* table, const std::string& key, const json& value) {
    ++counts_[table];
    return db_.Put(table, key, value);
  }

  [[nodiscard]] base::Error transactions() {
    const json& segments = tableOf(release_, "segments");
    for (const auto& [tsNum, ts] : tableOf(release_, "transactions").items()) {
      validstd::Transaction tr{code_, tsNum, textOf(ts, "name")};
      if (auto err = put("TR", fmt::format("{}_{}", code_, tsNum), tr)) return err;
      auto positions =
          flattenStructure(ts.value("structure", json::array()), code_, tsNum, segments);
      if (!positions) return positions.error();
      for (const validstd::Segment& p : *positions) {
        // Zero padding makes text order equal numeric order up to 9999: release 005010, set 850,
        // offset 12 gives "005010_850_0012".
        if (auto err = put("SE", fmt::format("{}_{}_{:04}", code_, tsNum, p.Offset), p)) {
          return err;
        }
      }
    }
    return {};
  }

  [[nodiscard]] base::Error segments() {
    for (const auto& [id, seg] : tableOf(release_, "segments").items()) {
      if (auto err = elementList("EL", id, seg.value("elements", json::array()))) return err;
    }
    return {};
  }

  [[nodiscard]] base::Error composites() {
    for (const auto& [id, comp] : tableOf(release_, "composites").items()) {
      if (auto err = elementList("SU", id, comp.value("components", json::array()))) return err;
    }
    return {};
  }

  // The elements of a segment or the components of a composite, in order.
  [[nodiscard]] base::Error elementList(const char* table, const std::string& parent,
                                        const json& items) {
    // Offsets start at 1, since the counter is raised before it is stored, and start again for
    // each parent.
    int offset = 0;
    for (const json& item : items) {
      validstd::Element el;
      el.TsRelease = code_;
      el.ParentID = parent;
      el.Offset = ++offset;
      el.Req = textOf(item, "req");
      // A composite reference takes only its name from the composites table, and an unknown
      // composite merely leaves that name empty. A plain reference must be defined, because type
      // and lengths come from its definition.
      if (item.contains("composite")) {
        el.ElemID = textOf(item, "composite");
        el.Subelements = true;
        el.Name = textOf(tableOf(release_, "composites").value(el.ElemID, json::object()), "name");
      } else {
        el.ElemID = textOf(item, "ref");
        auto def = tableOf(release_, "elements").find(el.ElemID);
        // tableOf returns a reference to the same object on both calls, so the two iterators can
        // be compared.
        if (def == tableOf(release_, "elements").end()) {
          return base::Error(
              fmt::format("x12db: {} {}: element {} is not defined", table, parent, el.ElemID));
        }
        el.Name = textOf(*def, "name");
        el.Typ = textOf(*def, "type");
        el.MinSize = sizeOf(*def, "min", kUnknownMinSize);
        el.MaxSize = sizeOf(*def, "max", kUnknownMaxSize);
      }
      if (auto err = put(table, fmt::format("{}_{}_{:02}", code_, parent, el.Offset), el)) {
        return err;
      }
    }
    return {};
  }

  [[nodiscard]] base::Error syntaxRules() {
    for (const auto& [id, rules] : tableOf(release_, "syntax").items()) {
      // Numbering restarts for each segment or composite id, so its rules get the suffixes 01, 02
      // and so on, in list order.
      int n = 0;
      for (const json& rule : rules) {
        auto made = syntaxRule(id, rule);
        if (!made) return made.error();
        if (auto err = put("SY", fmt::format("{}_{}_{:02}", code_, id, ++n), *made)) return err;
      }
    }
    return {};
  }

  // X12 syntax note kinds: P paired, R required, E exclusion, C conditional,
  // L list conditional.
  [[nodiscard]] base::Result<validstd::SyntaxRule> syntaxRule(const std::string& id,
                                                              const json& rule) const {
    validstd::SyntaxRule r;
    r.TsRelease = code_;
    r.SegmElemID = id;
    const std::string kind = textOf(rule, "kind");
    if (kind == "P")
      r.Either = true;
    else if (kind == "R")
      r.AtLeastOne = true;
    else if (kind == "E")
      r.OnlyOne = true;
    else if (kind == "C")
      r.RequireAll = true;
    else if (kind == "L")
      r.RequireOne = true;
    else
      return base::fail(fmt::format("x12db: syntax rule of {}: unknown kind \"{}\"", id, kind));
    // Maps list index to field: positions [2, 3] set Pos1 to 2 and Pos2 to 3, and the remaining
    // fields keep their initial values.
    int* slots[] = {&r.Pos1, &r.Pos2, &r.Pos3, &r.Pos4, &r.Pos5, &r.Pos6};
    const json positions = rule.value("positions", json::array());
    // Must come before the loop, which would otherwise write past the six slots; six positions
    // pass, seven are refused.
    if (positions.size() > std::size(slots)) {
      return base::fail(fmt::format("x12db: syntax rule of {}: more than 6 positions", id));
    }
    for (size_t i = 0; i < positions.size(); ++i) {
      if (!positions[i].is_number_integer()) {
        return base::fail(fmt::format("x12db: syntax rule of {}: position is not a number", id));
      }
      *slots[i] = positions[i].get<int>();
    }
    return r;
  }

  [[nodiscard]] base::Error codes() {
    // Runs on across all elements, unlike n, which restarts for each element and forms the key.
    // JSON objects iterate in key order, so the same input gives the same numbers.
    int uid = 0;
    for (const auto& [elemID, list] : tableOf(release_, "codes").items()) {
      int n = 0;
      for (const auto& [code, descr] : list.items()) {
        validstd::Definition d{code_, ++uid, elemID, code,
                               descr.is_string() ? descr.get<std::string>() : std::string()};
        if (auto err = put("DE", fmt::format("{}_{}_{:04}", code_, elemID, ++n), d)) return err;
      }
    }
    return {};
  }

  // Held by reference, so both the release and the database must outlive the Writer.
  const json& release_;
  jsondb::RWDatabase& db_;
  const std::string code_;
  TableCounts counts_;
};

}  // namespace

base::Result<TableCounts> writeRelease(const json& release, jsondb::RWDatabase& db) {
  return Writer(release, db).run();
}

}  // namespace x12db
