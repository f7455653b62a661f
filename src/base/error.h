#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

namespace base {

/// An error value: empty means success. Errors made once at module level
/// (sentinels) are compared by identity with `is`, never by text.
class Error {
 public:
  Error() = default;
  explicit Error(std::string text);

  /// A new error with its own text that still answers `is` for `cause`.
  static Error wrap(std::string text, const Error& cause);

  explicit operator bool() const { return rep_ != nullptr; }
  bool ok() const { return rep_ == nullptr; }

  /// The text shown to operators; empty for success.
  const std::string& text() const;

  /// True when this error is `target` or wraps it.
  bool is(const Error& target) const;

 private:
  struct Rep;
  std::shared_ptr<const Rep> rep_;
};

template <typename T>
using Result = tl::expected<T, Error>;

/// Shorthand for returning an error from a function that returns Result<T>.
inline tl::unexpected<Error> fail(Error e) { return tl::unexpected<Error>(std::move(e)); }
inline tl::unexpected<Error> fail(std::string text) {
  return tl::unexpected<Error>(Error(std::move(text)));
}

/// The error text of an errno value, as the C library words it.
Error errnoError(int err);
/// "<what>: <strerror>" for a failed system call on a path, e.g. "open x: No such file or
/// directory".
Error pathError(std::string_view op, std::string_view path, int err);

}  // namespace base
