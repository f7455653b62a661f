#pragma once

#include <string>
#include <utility>

#include "base/error.h"

namespace valid {

/// Counts of one validation run: files without and with findings, and the
/// findings over all files.
struct Stats {
  int success = 0;
  int fail = 0;
  int errCount = 0;

  /// Counts one file without findings.
  void Success() { ++success; }
  /// Counts one file with findings.
  void Fail() { ++fail; }
  /// Adds findings to the total.
  void Add(int n) { errCount += n; }
  /// (success, fail).
  std::pair<int, int> FileCounts() const { return {success, fail}; }
  /// True when no file was counted.
  bool NoFiles() const { return success == 0 && fail == 0; }
  /// "Successful files: %d, failed files: %d, total errors: %d".
  std::string String() const;
};

/// Receives the progress messages of a validation run.
class Notifier {
 public:
  virtual ~Notifier() = default;
  /// Called once when the run ends, on every path.
  virtual void Done() = 0;
  /// One progress message, already formatted.
  virtual void Notify(const std::string& message) = 0;
  /// An input could not be validated; the run goes on with the next one.
  virtual void fileFailed(const std::string& /*path*/, const base::Error& /*err*/) {}
  /// An input was moved under a new name because its own was taken in the
  /// target folder.
  virtual void movedAs(const std::string& /*path*/, const std::string& /*target*/) {}
  /// An output was given the numbered name `got` because `taken` was taken.
  virtual void outputRenamed(const std::string& /*taken*/, const std::string& /*got*/) {}
  /// An input that is a link or a special file was passed over.
  virtual void passedOver(const std::string& /*path*/, const std::string& /*why*/) {}
  /// An output of `path` was not written because it would have been empty;
  /// `why` says which and why.
  virtual void leftOut(const std::string& /*path*/, const std::string& /*why*/) {}
};

/// A notifier that ignores everything.
class NoopNotifier : public Notifier {
 public:
  void Done() override {}
  void Notify(const std::string&) override {}
};

}  // namespace valid
