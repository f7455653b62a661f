/*
 * Converts standards records between JSON text and structs, driven by one table per record type
 * that pairs each stored name with a member pointer. Decoding first tries a pass for flat objects
 * and, when that gives up, starts again with nlohmann's event parser. Both find the field by name
 * and let the member's type choose the assignment. Encoding walks the same tables, so a field
 * without a row is neither read nor written.
 */
#include "validstd/records.h"

#include <array>
#include <cstdint>
#include <limits>
#include <string_view>
#include <variant>

#include "validstd/internal/decode.h"
#include "validstd/internal/flatjson.h"

namespace validstd {
namespace {

using nlohmann::json;

// A record field: its stored name and the member it fills.
template <class R>
struct Field {
  const char* name;
  // The alternative held here selects the assign or assignFlat overload through std::visit, so a
  // member of a new type needs an alternative in this list and an overload of each.
  std::variant<std::string R::*, int R::*, bool R::*> member;
};

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // Folds ASCII letters only, whatever the locale: SEGMID matches SegmID, and other bytes must
    // be equal.
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

template <class R>
void assign(const json& v, R& r, std::string R::*m) {
  if (v.is_string()) r.*m = v.get_ref<const std::string&>();
}

template <class R>
void assign(const json& v, R& r, int R::*m) {
  if (v.is_number_integer()) {
    int64_t n = v.get<int64_t>();
    // Checked as 64 bits before narrowing: 3000000000 leaves the field as it was instead of
    // wrapping. A number written as 2.0 reaches this overload as a float and is dropped by the
    // test above.
    if (n >= std::numeric_limits<int>::min() && n <= std::numeric_limits<int>::max()) {
      r.*m = static_cast<int>(n);
    }
  }
}

template <class R>
void assign(const json& v, R& r, bool R::*m) {
  if (v.is_boolean()) r.*m = v.get<bool>();
}

// Fills a record straight from the parser's events, without building a
// document: standards databases hold tens of thousands of small records.
template <class R, size_t N>
class RecordReader : public nlohmann::json_sax<json> {
 public:
  RecordReader(R& record, const std::array<Field<R>, N>& fields)
      : record_(record), fields_(fields) {}

  bool null() override { return value(json()); }
  bool boolean(bool v) override { return value(json(v)); }
  bool number_integer(number_integer_t v) override { return value(json(v)); }
  bool number_unsigned(number_unsigned_t v) override { return value(json(v)); }
  bool number_float(number_float_t v, const string_t&) override { return value(json(v)); }
  bool binary(binary_t&) override { return value(json()); }
  // Moves the text straight into the record; going through value() would copy it into a json
  // first. A string meant for an int or bool member is ignored.
  bool string(string_t& v) override {
    if (depth_ == 1 && field_) {
      if (auto* m = std::get_if<std::string R::*>(&field_->member)) record_.*(*m) = std::move(v);
    }
    field_ = nullptr;
    return depth_ > 0;
  }
  bool start_object(size_t) override { return open(); }
  // Refusing an array at depth 0 stops the parse, so only an object can raise the depth to 1,
  // where fields are filled.
  bool start_array(size_t) override { return depth_ > 0 && open(); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  bool key(string_t& name) override {
    // Names inside nested objects are passed over: in {"Notes":{"Name":"x"}} the inner Name comes
    // at depth 2 and field_ stays null, so the record's own Name is untouched.
    if (depth_ == 1) field_ = findField(fields_, name);
    return true;
  }
  bool parse_error(size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  // Takes the scalars other than strings; null matches no assign and leaves the default. Returning
  // false at depth 0 rejects a document that is a bare value such as 42.
  bool value(const json& v) {
    if (depth_ == 1 && field_) std::visit([&](auto m) { assign(v, record_, m); }, field_->member);
    field_ = nullptr;
    return depth_ > 0;
  }

  bool open() {
    field_ = nullptr;  // a nested value fills no field
    ++depth_;
    return true;
  }

  bool close() {
    --depth_;
    return true;
  }

  R& record_;
  const std::array<Field<R>, N>& fields_;
  const Field<R>* field_ = nullptr;
  int depth_ = 0;
};

// RecordReader::key calls this ahead of its declaration, which works through argument-dependent
// lookup at instantiation because Field lives in the same namespace. The result points into the
// table; null means the member is ignored.
template <class R, size_t N>
const Field<R>* findField(const std::array<Field<R>, N>& fields, std::string_view name) {
  for (const Field<R>& f : fields) {
    if (equalsIgnoreCase(name, f.name)) return &f;
  }
  return nullptr;
}

template <class R>
void assignFlat(const internal::FlatValue& v, R& r, std::string R::*m) {
  if (v.kind == internal::FlatValue::Kind::String) r.*m = v.text;
}

template <class R>
void assignFlat(const internal::FlatValue& v, R& r, int R::*m) {
  if (v.kind == internal::FlatValue::Kind::Integer &&
      v.integer >= std::numeric_limits<int>::min() &&
      v.integer <= std::numeric_limits<int>::max()) {
    r.*m = static_cast<int>(v.integer);
  }
}

template <class R>
void assignFlat(const internal::FlatValue& v, R& r, bool R::*m) {
  if (v.kind == internal::FlatValue::Kind::Bool) r.*m = v.flag;
}

// The fast path for the flat records the database builder writes; false when
// the text needs the full parser.
template <class R, size_t N>
bool decodeFlat(std::string_view text, R& r, const std::array<Field<R>, N>& fields) {
  r = R{};
  return internal::forEachFlatMember(
      text, [&](std::string_view name, const internal::FlatValue& v) {
        if (const Field<R>* f = findField(fields, name)) {
          std::visit([&](auto m) { assignFlat(v, r, m); }, f->member);
        }
      });
}

template <class R, size_t N>
bool decodeFull(std::string_view text, R& r, const std::array<Field<R>, N>& fields) {
  // The flat pass may have filled some fields before giving up; starting over keeps them out of
  // the result.
  r = R{};
  RecordReader<R, N> reader(r, fields);
  // The last argument makes parsing strict, so text after the closing brace fails the decode. On
  // failure r may still hold the fields read so far.
  return json::sax_parse(text, &reader, json::input_format_t::json, true);
}

template <class R, size_t N>
bool decode(std::string_view text, R& r, const std::array<Field<R>, N>& fields) {
  return decodeFlat(text, r, fields) || decodeFull(text, r, fields);
}

template <class R, size_t N>
void encode(json& j, const R& r, const std::array<Field<R>, N>& fields) {
  j = json::object();
  for (const Field<R>& f : fields) {
    std::visit([&](auto m) { j[f.name] = r.*m; }, f.member);
  }
}

// In each of these tables the array size must equal the number of rows: with a larger size the
// spare rows would have a null name, which findField would try to read.
const std::array<Field<Transaction>, 3> kTransactionFields{{
    {"TsRelease", &Transaction::TsRelease},
    {"TsNum", &Transaction::TsNum},
    {"Descr", &Transaction::Descr},
}};

const std::array<Field<Segment>, 12> kSegmentFields{{
    {"TsRelease", &Segment::TsRelease},
    {"TsNum", &Segment::TsNum},
    {"SegmID", &Segment::SegmID},
    {"Offset", &Segment::Offset},
    {"Name", &Segment::Name},
    {"Req", &Segment::Req},
    {"MaxLoop", &Segment::MaxLoop},
    {"LoopID", &Segment::LoopID},
    {"Level", &Segment::Level},
    {"LoopRpt", &Segment::LoopRpt},
    {"LoopStart", &Segment::LoopStart},
    {"Notes", &Segment::Notes},
}};

const std::array<Field<Element>, 11> kElementFields{{
    {"TsRelease", &Element::TsRelease},
    {"ParentID", &Element::ParentID},
    {"ElemID", &Element::ElemID},
    {"Subelements", &Element::Subelements},
    {"Offset", &Element::Offset},
    {"Name", &Element::Name},
    {"Req", &Element::Req},
    {"Typ", &Element::Typ},
    {"MinSize", &Element::MinSize},
    {"MaxSize", &Element::MaxSize},
    {"Notes", &Element::Notes},
}};

const std::array<Field<Definition>, 5> kDefinitionFields{{
    {"TsRelease", &Definition::TsRelease},
    {"UID", &Definition::UID},
    {"ElemID", &Definition::ElemID},
    {"Code", &Definition::Code},
    {"Descr", &Definition::Descr},
}};

const std::array<Field<SyntaxRule>, 13> kSyntaxRuleFields{{
    {"TsRelease", &SyntaxRule::TsRelease},
    {"SegmElemID", &SyntaxRule::SegmElemID},
    {"Pos1", &SyntaxRule::Pos1},
    {"Pos2", &SyntaxRule::Pos2},
    {"Pos3", &SyntaxRule::Pos3},
    {"Pos4", &SyntaxRule::Pos4},
    {"Pos5", &SyntaxRule::Pos5},
    {"Pos6", &SyntaxRule::Pos6},
    {"Either", &SyntaxRule::Either},
    {"RequireAll", &SyntaxRule::RequireAll},
    {"RequireOne", &SyntaxRule::RequireOne},
    {"OnlyOne", &SyntaxRule::OnlyOne},
    {"AtLeastOne", &SyntaxRule::AtLeastOne},
}};

}  // namespace

std::vector<std::string> Codes(const Definitions& defs) {
  std::vector<std::string> codes;
  codes.reserve(defs.size());
  for (const Definition& d : defs) codes.push_back(d.Code);
  return codes;
}

bool decodeRecord(std::string_view text, Transaction& r) {
  return decode(text, r, kTransactionFields);
}
bool decodeRecord(std::string_view text, Segment& r) { return decode(text, r, kSegmentFields); }
bool decodeRecord(std::string_view text, Element& r) { return decode(text, r, kElementFields); }
bool decodeRecord(std::string_view text, Definition& r) {
  return decode(text, r, kDefinitionFields);
}
bool decodeRecord(std::string_view text, SyntaxRule& r) {
  return decode(text, r, kSyntaxRuleFields);
}

namespace internal {

// Bypasses the flat pass but uses the same table as decodeRecord. A change to the assign functions
// must be matched in assignFlat, or the two routes would read the same text differently.
bool decodeRecordFull(std::string_view text, Transaction& r) {
  return decodeFull(text, r, kTransactionFields);
}
bool decodeRecordFull(std::string_view text, Segment& r) {
  return decodeFull(text, r, kSegmentFields);
}
bool decodeRecordFull(std::string_view text, Element& r) {
  return decodeFull(text, r, kElementFields);
}
bool decodeRecordFull(std::string_view text, Definition& r) {
  return decodeFull(text, r, kDefinitionFields);
}
bool decodeRecordFull(std::string_view text, SyntaxRule& r) {
  return decodeFull(text, r, kSyntaxRuleFields);
}

}  // namespace internal

// nlohmann finds these overloads by argument-dependent lookup when a record is converted to json,
// so they must stay in the records' namespace.
void to_json(json& j, const Transaction& r) { encode(j, r, kTransactionFields); }
void to_json(json& j, const Segment& r) { encode(j, r, kSegmentFields); }
void to_json(json& j, const Element& r) { encode(j, r, kElementFields); }
void to_json(json& j, const Definition& r) { encode(j, r, kDefinitionFields); }
void to_json(json& j, const SyntaxRule& r) { encode(j, r, kSyntaxRuleFields); }

}  // namespace validstd
