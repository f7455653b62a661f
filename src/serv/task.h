#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace serv {

class Job;

/// Ends the current pass quietly; the job waits and starts again from its
/// first task.
extern const base::Error ErrJobRestart;
/// Ends the job quietly and clears its last error; of kind Canceled, like
/// every module's stop error (base::isCanceled).
extern const base::Error Canceled;

/// The cause of a task's unexpected failure (an exception that escaped its
/// Run): a failure, not a stop, that ends the job and keeps its last error.
/// The error itself names the task and the exception.
extern const base::Error ErrTaskFatal;

/// A list of texts that tells "never filled" (written as null) from empty.
using StringList = std::optional<std::vector<std::string>>;

/// One field of a record as the job file names and types it.
struct Field {
  std::string_view name;
  std::variant<std::string*, bool*, std::int64_t*, StringList*> value;
  bool secret = false;
};

/// The interface every task kind implements.
class Task {
 public:
  virtual ~Task() = default;
  /// The task's UID.
  virtual const std::string& ID() const = 0;
  /// Performs the task for `job`; a task that waits or loops watches `ctx`.
  [[nodiscard]] virtual base::Error Run(const base::Context& ctx, Job& job) = 0;
  /// One-line description of the task's settings for task lists.
  virtual std::string String() const = 0;
  /// The task's kind keyword.
  virtual const std::string& TaskName() const = 0;
  /// The record's fields in job-file order (UID and Name first).
  virtual std::vector<Field> fields() = 0;
  /// Checks the values read from a job file, so that a value the kind cannot
  /// run refuses the file when it loads rather than failing the job later.
  [[nodiscard]] virtual base::Error validate() const { return {}; }
};

/// The two fields every task record begins with.
class TaskRecord : public Task {
 public:
  std::string UID;
  std::string Name;

  const std::string& ID() const override { return UID; }
  const std::string& TaskName() const override { return Name; }

 protected:
  /// UID and Name followed by the kind's own fields.
  std::vector<Field> withHeader(std::vector<Field> own) {
    own.insert(own.begin(), {Field{"UID", &UID}, Field{"Name", &Name}});
    return own;
  }
};

}  // namespace serv
