#pragma once

#include <string>
#include <vector>

#include "validstd/records.h"

namespace validstd {

/// Turns the positions of a transaction set, fed in order, into their paths:
/// a loop's first segment gets the loop's path (/N1), the loop's other
/// segments the loop path plus their ID (/N1/N3), top-level segments "/" plus
/// their ID (/BEG).
class LoopStack {
 public:
  /// The path of the next position.
  std::string pathOf(const Segment& position);

 private:
  void pop();
  void replaceTop(const std::string& id);

  std::vector<std::string> stack_;
  int prevLevel_ = 0;
};

}  // namespace validstd
