/*
 * Implements errors as shared, immutable nodes linked by their causes; an Error without a node
 * means success. wrap puts a new text in front of a cause, and is and canceled walk the chain from
 * the outermost node inwards.
 */
#include "base/error.h"

#include <cstring>

namespace base {

struct Error::Rep {
  std::string text;
  Error cause;
  ErrorKind kind = ErrorKind::Failure;
};

Error::Error(std::string text) : Error(std::move(text), ErrorKind::Failure) {}

Error::Error(std::string text, ErrorKind kind)
    : rep_(std::make_shared<const Rep>(Rep{std::move(text), {}, kind})) {}

// The new node is a plain Failure, but canceled still finds a canceled cause beneath it.
Error Error::wrap(std::string text, const Error& cause) {
  Error e;
  e.rep_ = std::make_shared<const Rep>(Rep{std::move(text), cause, ErrorKind::Failure});
  return e;
}

const std::string& Error::text() const {
  static const std::string empty;
  return rep_ ? rep_->text : empty;
}

// Compares nodes by address: copies of an error match, while two errors made separately with equal
// text do not.
bool Error::is(const Error& target) const {
  if (!target.rep_) return false;
  for (const Rep* r = rep_.get(); r; r = r->cause.rep_.get()) {
    if (r == target.rep_.get()) return true;
  }
  return false;
}

bool Error::canceled() const {
  for (const Rep* r = rep_.get(); r; r = r->cause.rep_.get()) {
    if (r->kind == ErrorKind::Canceled) return true;
  }
  return false;
}

const Error ErrEndOfInput("EOF");

Error stopError(std::string text) { return Error(std::move(text), ErrorKind::Canceled); }

Error errnoError(int err) { return Error(std::strerror(err)); }

Error pathError(std::string_view op, std::string_view path, int err) {
  std::string text(op);
  text += ' ';
  text += path;
  text += ": ";
  text += std::strerror(err);
  return Error(std::move(text));
}

}  // namespace base
