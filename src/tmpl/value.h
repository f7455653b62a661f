#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tmpl {

class Object;

/// The kinds of value a template handles. `Nil` is no value at all (an
/// action prints it as "<no value>"); `NilInterface` is the nil that a method
/// declared to return a value of any type gives, which keeps that type in
/// messages until a pipeline hands it on as `Nil`. `Uint` is a byte, as
/// `index` of a text gives.
enum class Kind : uint8_t { Nil, NilInterface, Bool, Int, Uint, Float, Complex, String, Object };

/// One value during evaluation: nil, a boolean, a number, a text or an
/// object with methods and fields. A text either refers to storage that
/// outlives the evaluation (literals, fields) or is owned; owned storage is
/// kept when the value is reused, so that evaluating again does not allocate.
class Value {
 public:
  Value() = default;

  Kind kind() const { return kind_; }
  bool boolean() const { return b_; }
  int64_t integer() const { return i_; }
  uint64_t uinteger() const { return u_; }
  double real() const { return f_; }
  /// The imaginary part of a Complex value.
  double imag() const { return im_; }
  Object* object() const { return o_; }
  std::string_view str() const { return owned_ ? std::string_view(own_) : ref_; }

  void setNil() { kind_ = Kind::Nil; }
  void setNilInterface() { kind_ = Kind::NilInterface; }
  void setBool(bool b) { kind_ = Kind::Bool, b_ = b; }
  void setInt(int64_t i) { kind_ = Kind::Int, i_ = i; }
  void setUint(uint64_t u) { kind_ = Kind::Uint, u_ = u; }
  void setFloat(double f) { kind_ = Kind::Float, f_ = f; }
  void setComplex(double re, double im) { kind_ = Kind::Complex, f_ = re, im_ = im; }
  void setObject(Object* o) { kind_ = Kind::Object, o_ = o; }
  /// A text that stays valid until the evaluation ends; not copied.
  void setRef(std::string_view s) { kind_ = Kind::String, owned_ = false, ref_ = s; }
  /// A text copied into the value's own storage.
  void setString(std::string_view s) {
    own_.assign(s.data(), s.size());
    kind_ = Kind::String, owned_ = true;
  }
  /// The value's own storage, emptied, for a text built in place.
  std::string& buildString() {
    own_.clear();
    kind_ = Kind::String, owned_ = true;
    return own_;
  }

 private:
  Kind kind_ = Kind::Nil;
  bool owned_ = false;
  union {
    bool b_;
    int64_t i_ = 0;
    uint64_t u_;
    double f_;
    Object* o_;
  };
  union {
    std::string_view ref_{};
    double im_;  // of a Complex value, which has no text
  };
  std::string own_;
};

/// The parameter types a method of an object may take.
enum class Param : uint8_t { String, Int };

/// A method templates may call: `.Name arg...`. It writes its result into
/// `result` and reports a failure as an error.
struct Method {
  std::string_view name;
  std::span<const Param> params;
  base::Error (*call)(Object& self, std::span<const Value> args, Value& result);
};

/// A field templates may read: `.Name`.
struct Field {
  std::string_view name;
  void (*get)(Object& self, Value& result);
};

/// What a kind of object offers to templates.
struct Type {
  std::string_view name;
  std::span<const Method> methods;
  std::span<const Field> fields;
};

/// Data a template evaluates against: its type lists the methods and fields.
class Object {
 public:
  virtual ~Object() = default;
  virtual const Type& type() const = 0;
};

/// The type name of a value as messages show it ("string", "int", ...).
std::string_view typeName(const Value& v);
/// Whether a value counts as true in `if`, `with`, `and`, `or` and `not`.
bool truth(const Value& v);

}  // namespace tmpl
