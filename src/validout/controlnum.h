#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/controlnumbers.h"
#include "base/error.h"
#include "base/filelock.h"

namespace valid {

/// The folder that holds controlnum.json: the engine's application-data
/// folder, or empty (the working folder) when it cannot be created.
const std::string& CtrlDir();

/// The control numbers of the acknowledgments of one batch of outputs, from
/// `dir`/controlnum.json. The file's lock is held from the first number
/// handed out until remember() stores the counters, so threads and
/// processes sharing the folder never receive the same number, and the file
/// is written once per batch instead of once per number. The batch calls
/// remember() before any acknowledgment that carries the numbers gets its
/// name; numbers of a batch dropped without it are handed out again.
class CtrlNumbers {
 public:
  /// Waits for the lock until `ctx` is canceled.
  CtrlNumbers(const std::string& dir, base::Context ctx);

  /// The next number for "ISA", "GS" or "ST"; any other name gives 1. A
  /// lock that cannot be taken is the error. A damaged file starts the
  /// counters again at 1.
  [[nodiscard]] base::Result<std::int64_t> next(std::string_view name);
  /// Stores the counters past the numbers handed out and lets the lock go;
  /// a file that cannot be written leaves the numbers unremembered.
  void remember();

 private:
  base::ControlNumberFile file_;
  base::Context ctx_;
  std::optional<base::FileLock> lock_;
  base::ControlCounters counters_{};
};

/// Hands out one number as CtrlNumbers does and stores it at once.
[[nodiscard]] base::Result<std::int64_t> nextCtrlNum(const std::string& dir, std::string_view name);

}  // namespace valid
