#pragma once

// base: what every module shares. Errors as values (this header: Error,
// Result, ErrorKind, stopError, isCanceled, ignoreError, ErrEndOfInput), the
// cancellation context (context.h, cancelsignal.h), the process log
// (proclog.h), local date and time texts (timefmt.h), the JSON reader under
// the job files (json.h), quoting (quote.h), UTF-8 (utf8.h), descriptors
// (fd.h, fdstream.h), regular files only (regularfile.h), files that appear
// complete or not at all (atomicfile.h), staging folders and a task's outputs
// made durable a group at a time (staging.h, outputbatch.h), file locks and
// control-number files (filelock.h, controlnumbers.h), the inputs a task
// failed on (failedinputs.h) and work on several threads taken back in order
// (inorder.h). It depends on nothing of the project: every module uses it.

#include <memory>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

namespace base {

/// What kind of failure an error stands for, beyond its identity: every
/// module reports a stop of its work through an error of kind Canceled
/// (with the module's own text, made by stopError), so that one test,
/// isCanceled, tells a stop from a failure wherever the error ends up.
enum class ErrorKind { Failure, Canceled };

/// An error value: empty means success. Errors made once at module level
/// (sentinels) are compared by identity with `is`, never by text. Marked
/// nodiscard: an error dropped on purpose goes through ignoreError.
class [[nodiscard]] Error {
 public:
  Error() = default;
  /// A failure with the given text.
  explicit Error(std::string text);

  /// A new error with its own text that still answers `is` for `cause`.
  static Error wrap(std::string text, const Error& cause);

  explicit operator bool() const { return rep_ != nullptr; }
  bool ok() const { return rep_ == nullptr; }

  /// The text shown to operators; empty for success.
  const std::string& text() const;

  /// True when this error is `target` or wraps it.
  bool is(const Error& target) const;

  /// True when this error, or one it wraps, is of kind Canceled.
  bool canceled() const;

 private:
  friend Error stopError(std::string text);
  Error(std::string text, ErrorKind kind);

  struct Rep;
  std::shared_ptr<const Rep> rep_;
};

/// The error a module reports when its work was stopped (its context was
/// canceled): of kind Canceled, with the module's own text. Every stop
/// error of the code base is made here, so that the task loop and the
/// runtime tell every stop from a failure by isCanceled alone: a stop writes
/// no ERROR row, leaves no last error and sends no error e-mail.
Error stopError(std::string text);

/// True when `err` reports that work was stopped rather than failed.
inline bool isCanceled(const Error& err) { return err.canceled(); }

/// Drops an error on purpose; `why` says why at the call site (and in a
/// debugger), so a dropped error is never an accident.
inline void ignoreError(const Error& err, const char* why) {
  (void)err;
  (void)why;
}

template <typename T>
using Result = tl::expected<T, Error>;

/// The end of the input, where a reader or stream ends normally: one identity
/// for every module ("EOF"), so that no caller need know which one read.
extern const Error ErrEndOfInput;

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
