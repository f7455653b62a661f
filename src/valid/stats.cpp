/*
 * Formats the three counters of a validation run as one line without a newline.
 */
#include "valid/stats.h"

#include <fmt/format.h>

namespace valid {

std::string Stats::String() const {
  return fmt::format("Successful files: {}, failed files: {}, total errors: {}", success, fail,
                     errCount);
}

}  // namespace valid
