#pragma once

#include <cstdint>
#include <string_view>

namespace validstd::internal {

/// One member value of a flat JSON object.
struct FlatValue {
  enum class Kind { String, Integer, Bool, Null };
  Kind kind = Kind::Null;
  std::string_view text;  ///< String: the characters between the quotes
  int64_t integer = 0;    ///< Integer
  bool flag = false;      ///< Bool
};

namespace flat {

// Printable ASCII other than the quote and the backslash: such characters
// stand for themselves inside a JSON string.
inline bool isPlain(char c) { return c >= 0x20 && c <= 0x7e && c != '"' && c != '\\'; }

// Reads a string without escapes at `pos` (on its opening quote).
inline bool readString(std::string_view s, size_t& pos, std::string_view& out) {
  if (pos >= s.size() || s[pos] != '"') return false;
  const size_t start = ++pos;
  while (pos < s.size() && isPlain(s[pos])) ++pos;
  if (pos >= s.size() || s[pos] != '"') return false;
  out = s.substr(start, pos++ - start);
  return true;
}

// Reads an integer of at most 18 digits, without fraction or exponent.
inline bool readInteger(std::string_view s, size_t& pos, int64_t& out) {
  const bool negative = s[pos] == '-';
  if (negative) ++pos;
  const size_t start = pos;
  int64_t value = 0;
  while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9' && pos - start < 18) {
    value = value * 10 + (s[pos++] - '0');
  }
  const size_t digits = pos - start;
  if (digits == 0 || (digits > 1 && s[start] == '0')) return false;
  out = negative ? -value : value;
  return true;
}

inline bool readWord(std::string_view s, size_t& pos, std::string_view word) {
  if (s.substr(pos, word.size()) != word) return false;
  pos += word.size();
  return true;
}

inline bool readValue(std::string_view s, size_t& pos, FlatValue& v) {
  if (pos >= s.size()) return false;
  switch (s[pos]) {
    case '"':
      v.kind = FlatValue::Kind::String;
      return readString(s, pos, v.text);
    case 't':
      v.kind = FlatValue::Kind::Bool;
      v.flag = true;
      return readWord(s, pos, "true");
    case 'f':
      v.kind = FlatValue::Kind::Bool;
      v.flag = false;
      return readWord(s, pos, "false");
    case 'n':
      v.kind = FlatValue::Kind::Null;
      return readWord(s, pos, "null");
    default:
      v.kind = FlatValue::Kind::Integer;
      return readInteger(s, pos, v.integer);
  }
}

}  // namespace flat

/// Calls `fn(name, value)` for each member, in order, of a JSON object in the
/// compact flat form the standards database builder writes: no white space,
/// names and string values of printable ASCII without escapes, integers of
/// at most 18 digits, true, false and null. False as soon as the text leaves
/// that form, whether or not it is valid JSON; `fn` may have been called for
/// some members by then. Every text this accepts is a valid JSON object that
/// holds exactly the members passed to `fn`.
template <class Fn>
bool forEachFlatMember(std::string_view s, Fn&& fn) {
  size_t pos = 0;
  if (s.empty() || s[pos++] != '{') return false;
  if (pos < s.size() && s[pos] == '}') return pos + 1 == s.size();
  for (;;) {
    std::string_view name;
    FlatValue value;
    if (!flat::readString(s, pos, name) || pos >= s.size() || s[pos++] != ':' ||
        !flat::readValue(s, pos, value) || pos >= s.size()) {
      return false;
    }
    fn(name, value);
    const char next = s[pos++];
    if (next == '}') return pos == s.size();
    if (next != ',') return false;
  }
}

}  // namespace validstd::internal
