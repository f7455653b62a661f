#include "validstd/loopstack.h"

namespace validstd {

void LoopStack::pop() {
  if (!stack_.empty()) stack_.pop_back();
}

void LoopStack::replaceTop(const std::string& id) {
  pop();
  stack_.push_back(id);
}

std::string LoopStack::pathOf(const Segment& position) {
  const std::string& id = position.SegmID;
  const int level = position.Level;
  const bool loopStart = position.LoopStart == 1;
  // A bounded loop's header (LS) is the first position of a loop at its own
  // level and its trailer (LE) a position of that level, so both follow the
  // level rule like every other position and the loops around them stay on
  // the stack.
  if (id == "SE") {
    stack_.clear();
  } else if (level > prevLevel_) {
    stack_.push_back(id);
  } else if (level == prevLevel_) {
    if (loopStart) replaceTop(id);
  } else {
    for (int p = prevLevel_; level < p && !stack_.empty(); --p) pop();
    if (loopStart) replaceTop(id);
  }
  prevLevel_ = level;

  std::string path = "/";
  for (size_t i = 0; i < stack_.size(); ++i) {
    if (i > 0) path += '/';
    path += stack_[i];
  }
  if (!loopStart && id != "LS") {
    if (!stack_.empty()) path += '/';
    path += id;
  }
  return path;
}

}  // namespace validstd
