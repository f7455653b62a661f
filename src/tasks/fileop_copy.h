#pragma once

#include <string>

#include "base/error.h"
#include "base/outputbatch.h"

namespace tasks {

/// The copies and moves of one run of a copy or move task. A file never
/// replaces another: when the destination's name is taken, the newcomer gets
/// the first free numbered name (order.1.edi) and the hook given hears of it.
/// Copies are written in the destination's staging folder and named a group
/// at a time once they are on disk, so that no reader ever sees part of one
/// and a moved source goes only once its copy is safe.
class FileTransfer {
 public:
  explicit FileTransfer(base::NameTaken nameTaken = {}) {
    batch_.onNameTaken = std::move(nameTaken);
  }

  /// Copies the content of the regular file `src` to `dst`; the copy is on
  /// disk under its name at the next commit. Fails, changing nothing, when
  /// `src` is a link or a special file or `dst` is `src` itself; may return
  /// the failure of a commit that the batch made by itself.
  [[nodiscard]] base::Error copy(const std::string& src, const std::string& dst);

  /// Moves the regular file `src` to `dst`: a rename within one file system,
  /// else a copy as above, after which the source is removed once the copy
  /// is on disk under its name. Fails, changing nothing, like copy.
  [[nodiscard]] base::Error move(const std::string& src, const std::string& dst);

  /// Puts every copy and move made so far on disk under its name; the first
  /// failure.
  [[nodiscard]] base::Error commit() { return batch_.commit(); }

 private:
  // Copies `src` into a new staged output for `dst` and hands it to the
  // batch; with `removeSource`, the source goes once the copy is safe.
  [[nodiscard]] base::Error stage(const std::string& src, const std::string& dst,
                                  bool removeSource);

  base::OutputBatch batch_;
};

}  // namespace tasks
