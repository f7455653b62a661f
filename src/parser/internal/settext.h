#pragma once

#include <string_view>

#include "base/reusetext.h"

namespace parser {

using base::kKeptCapacity;
using base::setText;

/// Equality of two short texts, compared in place: a library call would cost
/// more than the comparison itself.
inline bool sameBytes(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

}  // namespace parser
