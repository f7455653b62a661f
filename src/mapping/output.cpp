/*
 * Turns a sink's first overrun of its byte limit into its lasting error and drops the bytes still
 * collected.
 */
#include "mapping/output.h"

#include <fmt/format.h>

namespace mapping {

const base::Error ErrOutputTooLarge("mapping: output too large");

base::Error Sink::overflow() {
  if (!err_) {
    err_ = base::Error::wrap(
        fmt::format("mapping: the output grows past {} bytes, the most one input may make", limit_),
        ErrOutputTooLarge);
  }
  buf_.clear();
  return err_;
}

}  // namespace mapping
