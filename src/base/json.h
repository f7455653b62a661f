#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace base::json {

struct Member;

/// A parsed JSON value; numbers keep their literal text so that integer
/// fields can reject fractions and out-of-range values exactly.
struct Value {
  enum Kind { Null, Bool, Number, String, Array, Object };
  Kind kind = Null;
  bool boolean = false;
  std::string text;  // string contents or number literal
  std::vector<Value> items;
  std::vector<Member> members;

  std::string_view kindName() const;
};

/// One member of an object: its name and its value.
struct Member {
  std::string first;
  Value second;
};

/// A reader over JSON text that hands out one token or one whole value at a
/// time, so a document can be read in parts.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}

  /// Skips white space and returns the next character, or 0 at the end.
  char peek();
  /// Consumes `c` (after white space) or fails.
  [[nodiscard]] base::Error expect(char c, std::string_view context);
  /// Reads an object member name and its colon.
  [[nodiscard]] base::Result<std::string> memberName();
  /// Reads one complete value.
  [[nodiscard]] base::Result<Value> value();
  /// Fails unless only white space is left.
  [[nodiscard]] base::Error expectEnd();

 private:
  base::Result<Value> parseValue(int depth);
  base::Result<std::string> parseString();
  base::Error unexpected(std::string_view context);

  std::string_view text_;
  size_t pos_ = 0;
};

/// Appends `s` as a JSON string: "<", ">", "&", U+2028 and U+2029 escaped
/// as \u sequences, bytes that are not valid UTF-8 written as \ufffd.
void appendString(std::string& out, std::string_view s);

}  // namespace base::json
