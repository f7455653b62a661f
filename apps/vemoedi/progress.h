#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <thread>

namespace vemoedi {

/// Inputs larger than this get a progress line.
constexpr std::uint64_t kProgressThreshold = 50'000'000;

/// A progress line on the error output while the engine reads one large
/// input file: it follows how far this process has read the file through
/// its open descriptors, so the engine needs no hook for it. Shown only when
/// the error output is a terminal and the file is over kProgressThreshold
/// bytes; the line is cleared when the watch ends.
class ProgressLine {
 public:
  /// Starts watching `path`, shown as `label`.
  ProgressLine(const std::string& path, const std::string& label);
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  /// Prints one line of the command's own output on the standard output,
  /// clearing the progress line first so that the two do not run together.
  void printLine(const std::string& text);

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
  std::jthread watcher_;
};

/// How far this process has read the file at `realPath`: the smallest offset
/// among its descriptors open on that file other than the standard streams
/// (a look-ahead reader runs ahead of the main one), or -1 when none is open.
std::int64_t readOffset(const std::string& realPath);

}  // namespace vemoedi
