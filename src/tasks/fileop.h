#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "serv/task.h"

namespace tasks {

/// File operations of FileOp, stored as a JSON number.
enum Op : std::int64_t {
  OpCopy = 0,
  OpDelete = 1,
  OpMove = 2,
  OpMoveSequential = 3,
  OpPolling = 4,
  OpWatch = 5,
};

/// The name of a file operation ("copy", ...), empty for an unknown value.
std::string_view fopName(std::int64_t op);

/// Copies, deletes, moves, polls for or watches the files of a folder that match a pattern.
struct FileOp final : serv::TaskRecord {
  std::string Dir, FilePattern, DestDir, IfContains;
  std::int64_t Limit = 0;
  std::int64_t count = 0;  // files handled in the current run; not stored
  std::int64_t Action = OpCopy;
  [[nodiscard]] base::Error Run(const base::Context& ctx, serv::Job& job) override;
  std::string String() const override;
  std::vector<serv::Field> fields() override;
  /// Refuses an Action outside the operations above.
  [[nodiscard]] base::Error validate() const override;
};

}  // namespace tasks
