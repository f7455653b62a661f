#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/fd.h"
#include "parser/source.h"

namespace vemoedi {

/// One FILE operand: a regular file, read by its name, or a stream read
/// once as it comes: the standard input ("-") or a pipe.
struct Input {
  std::string arg;      ///< as given
  bool stream = false;  ///< "-" or a pipe

  /// The name the command's outputs are named after: "stdin" for the
  /// standard input, else the operand.
  std::string name() const { return arg == "-" ? "stdin" : arg; }
  /// How messages name it: "standard input" for "-".
  std::string label() const { return arg == "-" ? "standard input" : arg; }
};

/// Checks every FILE operand of `command` before anything is done and says
/// what each is: a regular file that can be read, or a stream ("-" at most
/// once, or a pipe). A missing or unreadable file, a folder, a device or a
/// socket is printed as an error; nothing when any was.
std::optional<std::vector<Input>> checkInputs(std::string_view command,
                                              const std::vector<std::string>& files);

/// A stream read as it comes. A read waits for data (for a pipe, for its
/// writer too) but never past a stop: then it fails with
/// base::ContextCanceled.
class StreamSource : public parser::Source {
 public:
  explicit StreamSource(base::Context ctx) : ctx_(std::move(ctx)) {}

  /// Opens the stream of `input`: the standard input, or the pipe by name.
  [[nodiscard]] base::Error open(const Input& input);
  [[nodiscard]] base::Result<size_t> read(char* buf, size_t n) override;

 private:
  base::Context ctx_;
  base::UniqueFd own_;  // a pipe opened by name
  int fd_ = -1;
  std::string label_;
};

/// The most a stream is copied for a command that reads its input twice.
constexpr std::uint64_t kMaxStreamCopy = std::uint64_t(1) << 30;

/// Copies the stream of `input` into a temporary file without a name, so
/// that nothing is left behind however the process ends, and opens it as
/// `copy`, named input.name(). Fails past kMaxStreamCopy bytes and, with
/// base::ContextCanceled, on a stop.
[[nodiscard]] base::Error copyStream(const base::Context& ctx, const Input& input,
                                     parser::FileSource& copy);

}  // namespace vemoedi
