#pragma once

#include <span>
#include <string_view>

#include "tmpl/value.h"

namespace tmpl::internal {

/// What a parameter of a predefined function takes: any value as it is
/// (nil included), any value as a plain operand (nil of any type is just
/// nil), or a text.
enum class ArgType : uint8_t { Value, Any, String };

/// A predefined function. `and` and `or` evaluate their arguments lazily and
/// are handled by the evaluator (no `call`); the others get evaluated
/// arguments.
struct Builtin {
  std::string_view name;
  int fixed;          // parameters before the variadic ones
  bool variadic;      // takes more after those
  ArgType fixedType;  // of the fixed parameters
  ArgType restType;   // of the variadic ones
  base::Error (*call)(std::span<const Value> args, Value& result);
};

/// The predefined function of that name, or null.
const Builtin* findBuiltin(std::string_view name);

}  // namespace tmpl::internal
