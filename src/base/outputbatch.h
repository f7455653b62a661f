#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "base/atomicfile.h"
#include "base/error.h"

namespace base {

/// Hears of an output whose name was taken in its folder: the name it was
/// meant to have, and the numbered one it got instead (numberedName).
using NameTaken = std::function<void(const std::string& taken, const std::string& got)>;

/// The outputs of one task run into folders that other tasks read, made
/// durable a group at a time. Each output is written in the staging folder
/// of its folder (base/staging.h); a commit flushes the files of the batch
/// to disk together, names them (never over a file: a taken name gets a
/// number), flushes their folders once, and only then runs the steps that
/// must wait for them, such as moving or deleting the inputs they were made
/// from. After a crash, an input is still in its place or its outputs are
/// whole on disk under their names.
class OutputBatch {
 public:
  /// How much a batch gathers before submit commits it.
  struct Limits {
    size_t files = 64;
    std::uint64_t bytes = std::uint64_t{64} << 20;
  };

  /// The outputs made from one input, and what may happen only once they are safe.
  class Unit {
   public:
    /// Adds a finished output; `placed` hears the path it got once that is on disk.
    void add(AtomicFile file, std::function<void(const std::string& path)> placed = {});
    /// The step that runs once the unit's outputs are on disk under their
    /// names; `folders` are the folders it changes, flushed after the steps.
    void then(std::function<Error()> step, std::vector<std::string> folders = {});
    /// Hears the unit's outcome at its commit: no error, or the first failure
    /// of its outputs or of its step.
    void onDone(std::function<void(const Error&)> done) { done_ = std::move(done); }

   private:
    friend class OutputBatch;
    struct Output {
      AtomicFile file;
      std::function<void(const std::string&)> placed;
      std::string got;
    };
    std::vector<Output> outputs_;
    std::function<Error()> step_;
    std::vector<std::string> folders_;
    std::function<void(const Error&)> done_;
    Error err_;
  };

  OutputBatch() : OutputBatch(Limits{}) {}
  explicit OutputBatch(Limits limits) : limits_(limits) {}
  /// Drops what was not committed (its steps never run) and tidies the
  /// staging folders the batch used.
  ~OutputBatch();
  OutputBatch(const OutputBatch&) = delete;
  OutputBatch& operator=(const OutputBatch&) = delete;

  /// Starts an output for `target` in the staging folder of its folder. The
  /// first time the batch meets a folder, what killed processes left in its
  /// staging folder goes.
  [[nodiscard]] Error open(AtomicFile& file, const std::string& target, mode_t mode = 0666);
  /// Takes a unit, and commits when the batch has reached its limits;
  /// the first failure of that commit.
  [[nodiscard]] Error submit(Unit unit);
  /// Flushes `folder` at the next commit: a file was renamed into or out of it.
  void touched(std::string folder) { touched_.insert(std::move(folder)); }
  /// Flushes, names and places every output submitted, then runs the units'
  /// steps in the order they came, then flushes the folders the steps
  /// changed. Returns the first unit's failure; each unit hears its own.
  [[nodiscard]] Error commit();
  /// Drops the outputs not committed yet; their steps never run.
  void discard();

  /// Hears of every output whose name was taken.
  NameTaken onNameTaken;
  /// Runs at every commit before any output of the batch gets its name: what
  /// the outputs refer to (the control numbers they carry) is stored there.
  std::function<void()> beforeNaming;

 private:
  Limits limits_;
  std::vector<Unit> units_;
  size_t files_ = 0;
  std::uint64_t bytes_ = 0;
  std::set<std::string> touched_;
  std::set<std::string> tidied_;
};

}  // namespace base
