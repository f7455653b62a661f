#pragma once

// What the four directory routines share: which files a pass takes, and
// how it records them.

#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "ftpmove/ftpmove.h"

namespace ftpmove {

/// The files to send: the matches of `pattern` in `localDir` that are not
/// folders (a match whose status cannot be read counts as a file), in name order.
[[nodiscard]] base::Result<std::vector<std::string>> localFiles(const std::string& localDir,
                                                                const std::string& pattern);

/// True when the remote `name` matches `pattern`; a malformed pattern matches nothing.
bool remoteMatch(const std::string& pattern, const std::string& name);

/// Collects the moved files of a pass and tells the observer of each.
class PassLog {
 public:
  /// `server` names the peer in warnings.
  PassLog(const Observer& observer, std::string server)
      : observer_(observer), server_(std::move(server)) {}

  /// Records a moved file.
  void moved(const std::string& name);
  /// Passes over a listed name that is a path rather than a file name;
  /// true when it was passed over.
  bool unsafe(const std::string& name);
  /// Ends the pass with `err`; a failure after the context was cancelled
  /// (a transfer cut off by the stop) becomes `stopErr`.
  [[nodiscard]] Pass end(const base::Context& ctx, base::Error err, const base::Error& stopErr);

 private:
  const Observer& observer_;
  std::string server_;
  std::vector<std::string> names_;
};

/// Deletes a local file that was sent.
[[nodiscard]] base::Error removeLocal(const std::string& path);

}  // namespace ftpmove
