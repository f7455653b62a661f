/*
 * Gives a value's type name for messages and its truth for conditions. Both functions switch on
 * the kind before reading, because the scalar members of a Value share storage.
 */
#include "tmpl/value.h"

namespace tmpl {

std::string_view typeName(const Value& v) {
  switch (v.kind()) {
    case Kind::Nil:
      return "<nil>";
    case Kind::NilInterface:
      return "interface {}";
    case Kind::Bool:
      return "bool";
    case Kind::Int:
      return "int";
    case Kind::Uint:
      return "uint8";
    case Kind::Float:
      return "float64";
    case Kind::Complex:
      return "complex128";
    case Kind::String:
      return "string";
    case Kind::Object:
      // Needs a non-null object, while `truth` accepts a null one and calls it false.
      return v.object()->type().name;
  }
  return "<nil>";
}

bool truth(const Value& v) {
  switch (v.kind()) {
    case Kind::Nil:
    case Kind::NilInterface:
      return false;
    case Kind::Bool:
      return v.boolean();
    case Kind::Int:
      return v.integer() != 0;
    case Kind::Uint:
      return v.uinteger() != 0;
    case Kind::Float:
      // NaN differs from 0 and so counts as true; negative zero counts as false.
      return v.real() != 0;
    case Kind::Complex:
      return v.real() != 0 || v.imag() != 0;
    case Kind::String:
      // Only emptiness matters, so the texts "0" and "false" are true.
      return !v.str().empty();
    case Kind::Object:
      return v.object() != nullptr;
  }
  return false;
}

}  // namespace tmpl
