#pragma once

// platform: the operating system under a thin layer: programs started with
// their output captured and killed on a stop (this header: runProcess,
// lookPath), folder change notifications (dirwatch.h: DirWatcher), the
// application-data folder (appdata.h) and the folder of the running program
// (exedir.h). It knows no job and no task: the program tasks adapt it.

#include <cstddef>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace platform {

/// A program to run and how.
struct Command {
  /// A name without "/" is looked up (see lookPath); a path is used as it is,
  /// relative to `dir` when that is set.
  std::string program;
  /// The arguments after the program name, handed over unchanged.
  std::vector<std::string> args;
  /// The folder the program runs in; empty for the current folder.
  std::string dir;
  /// How many leading bytes of the combined output are kept; the rest is read
  /// and dropped so that the program never blocks on a full pipe.
  std::size_t outputLimit = 0;
};

/// How a program ended.
struct ProcessResult {
  /// The exit code, or 128 plus the signal number when a signal ended it.
  int exitCode = 0;
  /// The first bytes of standard output and error output, interleaved as written.
  std::string output;
};

/// Runs `cmd` in a process group of its own, with no input and its standard
/// output and error output captured together, and waits for it to end. A
/// canceled context stops the program from starting (the context's error) or
/// kills its whole group; either way the child is reaped before returning.
[[nodiscard]] base::Result<ProcessResult> runProcess(const base::Context& ctx, const Command& cmd);

/// "exit status N" for a non-zero exit code; no error for 0.
base::Error exitError(int exitCode);

/// The path at which `program` will be started: a name with "/" unchanged,
/// else the first executable file of that name in `dir` (the current folder
/// when empty) and then in each folder of PATH, made absolute. A name not
/// found fails with `exec: "name": executable file not found in $PATH`.
[[nodiscard]] base::Result<std::string> lookPath(const std::string& program,
                                                 const std::string& dir);

}  // namespace platform
