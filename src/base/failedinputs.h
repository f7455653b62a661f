#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

namespace base {

/// The inputs of a task that failed on what they hold, each remembered with
/// the size and times it had then, so that a task going over a folder pass
/// after pass does not take the same bad input up again (failing every pass
/// and holding up the tasks after it) until the input changes.
class FailedInputs {
 public:
  /// One version of an input: any change to it changes one of these.
  struct Stamp {
    std::uint64_t size = 0;
    std::int64_t modified = 0;  ///< content change time, in the caller's unit
    std::int64_t changed = 0;   ///< status change time, where there is one
    bool operator==(const Stamp&) const = default;
  };

  /// Begins a pass over the inputs: what was not looked at in the last pass
  /// (inputs gone from the folder) is forgotten.
  void startPass();
  /// Whether `name` failed before and is still the version that failed.
  bool unchanged(const std::string& name, const Stamp& stamp);
  /// Remembers that `name` failed in its version `stamp`.
  void remember(const std::string& name, const Stamp& stamp);
  /// Forgets everything, for when what judged the inputs has changed.
  void clear() { failed_.clear(); }

 private:
  struct Entry {
    Stamp stamp;
    bool seen = true;
  };
  std::unordered_map<std::string, Entry> failed_;
};

/// The stamp of the file at `path` (not following a link); nothing when it
/// cannot be looked at.
std::optional<FailedInputs::Stamp> fileStamp(const std::string& path);

}  // namespace base
