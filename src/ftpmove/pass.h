#pragma once

// What the four directory routines share: which files a pass takes, and
// how it records them.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/outputbatch.h"
#include "ftpmove/ftpmove.h"

namespace ftpmove {

class PassLog;

/// The files to send: the regular files matching `pattern` in `localDir`, in
/// name order. Links and special files are passed over and told to `log`:
/// a link could carry a file from elsewhere to the peer, a named pipe would
/// block the pass.
[[nodiscard]] base::Result<std::vector<std::string>> localFiles(const std::string& localDir,
                                                                const std::string& pattern,
                                                                PassLog& log);

/// True when the remote `name` matches `pattern`; a malformed pattern matches nothing.
bool remoteMatch(const std::string& pattern, const std::string& name);

/// Why a listed plain file `name` cannot be the name of a local file: it
/// holds a control character, is longer than a file name may be, or is the
/// name of the staging folder. Empty when it can.
std::string localNameProblem(std::string_view name);

/// Collects the moved files of a pass and tells the observer of each.
class PassLog {
 public:
  /// `server` names the peer in warnings; `failed` (may be null) remembers
  /// the remote files that could not be received.
  PassLog(const Observer& observer, std::string server, base::FailedInputs* failed = nullptr)
      : observer_(observer), server_(std::move(server)), failed_(failed) {}

  /// Records a moved file.
  void moved(const std::string& name);
  /// Passes over a listed name that is a path rather than a file name;
  /// true when it was passed over.
  bool unsafe(const std::string& name);
  /// Passes over a remote file whose name cannot be a local file's, telling
  /// the observer the first time it is met in this version (`stamp`); the
  /// pass then ends with that failure once it is through. True when it was
  /// passed over.
  bool unusable(const std::string& name, const base::FailedInputs::Stamp& stamp);
  /// Passes over a local match at `path` that is not a regular file.
  void notRegular(const std::string& path, std::string_view kind);
  /// Ends the pass with `err`, or else with the first unusable name; a
  /// failure after the context was canceled (a transfer cut off by the
  /// stop) becomes `stopErr`.
  [[nodiscard]] Pass end(const base::Context& ctx, base::Error err, const base::Error& stopErr);

 private:
  const Observer& observer_;
  std::string server_;
  base::FailedInputs* failed_;
  std::vector<std::string> names_;
  base::Error firstFailure_;
};

/// The files a receive has downloaded, made durable and named a group at a
/// time (base::OutputBatch) before they are deleted on the server.
class Receipts {
 public:
  Receipts(const std::string& localDir, const Observer& observer, PassLog& log);

  /// Starts the local file for the remote file `name`, staged in the local folder.
  [[nodiscard]] base::Error open(base::AtomicFile& file, const std::string& name);
  /// Hands over a downloaded file: once it is on disk under its name the
  /// pass records it as moved and `deleteRemote` runs. Returns the first
  /// failure of a commit made on the way.
  [[nodiscard]] base::Error add(base::AtomicFile file, const std::string& name,
                                std::function<base::Error()> deleteRemote);
  /// Ends the pass with `err`. The files handed over are committed, also
  /// after a failure (they arrived whole; a server that no longer answers
  /// keeps them too), but not after a stop: the connection is gone by then,
  /// so they stay on the server alone, for the next pass.
  [[nodiscard]] Pass end(const base::Context& ctx, base::Error err);

 private:
  std::string localDir_;
  PassLog& log_;
  base::OutputBatch batch_;
};

/// Deletes a local file that was sent.
[[nodiscard]] base::Error removeLocal(const std::string& path);

}  // namespace ftpmove
