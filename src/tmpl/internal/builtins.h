#pragma once

#include <span>
#include <string_view>

#include "tmpl/value.h"

namespace tmpl::internal {

/// A predefined function. `and` and `or` evaluate their arguments lazily and
/// are handled by the evaluator; the others get evaluated arguments.
struct Builtin {
  std::string_view name;
  int fixed;      // arguments it needs
  bool variadic;  // takes more after those
  bool anyArgs;   // arguments of any type, nil included (the printing functions)
  bool format;    // the first argument is a format text (printf)
  base::Error (*call)(std::span<const Value> args, Value& result);
};

/// The predefined function of that name, or null.
const Builtin* findBuiltin(std::string_view name);

/// Formats like Go's fmt.Sprintf for the values templates have.
void sprintf(std::string& out, std::string_view format, std::span<const Value> args);
/// Formats like fmt.Sprint: blanks between operands when neither is a text.
void sprint(std::string& out, std::span<const Value> args);

}  // namespace tmpl::internal
