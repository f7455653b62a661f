#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "base/filelock.h"

namespace base {

/// The highest control number the nine-digit text ("1" and eight digits)
/// holds; a counter past it starts again at 1.
inline constexpr std::int64_t kMaxControlNumber = 99'999'999;

/// The interchange (ISA13), group (GS06) and transaction-set (ST02) control
/// number counters of a control-number file, in that order: the next number
/// each hands out.
using ControlCounters = std::array<std::int64_t, 3>;

/// "1" followed by `number` in eight digits: the nine-digit text of ISA13,
/// GS06 and ST02.
std::string controlNumberText(std::int64_t number);

/// Starts `counter` again at 1 when it has passed kMaxControlNumber, so that
/// its text keeps nine digits; true when it did, which the caller reports.
bool wrapControlNumber(std::int64_t& counter);

/// A JSON file that keeps control-number counters between runs and
/// processes: read and written under a lock of its own, replaced whole on
/// every write. The two users keep their own layouts, which others rely on.
class ControlNumberFile {
 public:
  /// The member names of the three counters (ISA, GS, ST) and the layout:
  /// compact on one line, or indented by four blanks per level.
  struct Layout {
    std::array<std::string_view, 3> names;
    bool indented = false;
  };

  ControlNumberFile(std::string path, Layout layout) : path_(std::move(path)), layout_(layout) {}

  const std::string& path() const { return path_; }

  /// Waits for the lock on the counters (the file's path with ".lock"), so
  /// that threads and processes that share the file never hand out the same
  /// number: hold it from the read to the write.
  [[nodiscard]] Result<FileLock> lock(const Context& ctx) const;
  /// The counters: all at 1 for a missing file, 1 for a member the file
  /// lacks. A file that cannot be read or is damaged (not a JSON object, a
  /// counter that is no whole number from 1 to kMaxControlNumber + 1) is an
  /// error naming the file: guessing would hand out a number twice.
  [[nodiscard]] Result<ControlCounters> read() const;
  /// Replaces the file with the counters.
  [[nodiscard]] Error write(const ControlCounters& counters) const;

 private:
  std::string path_;
  Layout layout_;
};

}  // namespace base
