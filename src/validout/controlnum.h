#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace valid {

/// The acknowledgment control-number counters kept in controlnum.json: the
/// next number each of ISA, GS and ST hands out.
struct CtrlNum {
  std::int64_t IsaControl = 1;
  std::int64_t GsControl = 1;
  std::int64_t StControl = 1;
};

/// The folder that holds controlnum.json: the engine's application-data
/// folder, or empty (the working folder) when it cannot be created.
const std::string& CtrlDir();

/// Hands out the next control number for "ISA", "GS" or "ST" from
/// `dir`/controlnum.json and stores the counter increased by one; any other
/// name gives 1. Threads of this process and other processes sharing the
/// folder never receive the same number.
std::int64_t nextCtrlNum(const std::string& dir, std::string_view name);

/// While one lives, nextCtrlNum hands out the numbers of `dir` from blocks
/// that this process reserves in controlnum.json: one write to disk per
/// block instead of one per number. When the last one ends, the numbers left
/// of each block go back to the file unless another process has taken
/// numbers after them since. Numbers are never handed out twice; a crash, or
/// another process taking numbers at the same time, leaves a gap.
class CtrlNumBlocks {
 public:
  explicit CtrlNumBlocks(std::string dir);
  ~CtrlNumBlocks();
  CtrlNumBlocks(const CtrlNumBlocks&) = delete;
  CtrlNumBlocks& operator=(const CtrlNumBlocks&) = delete;

 private:
  std::string dir_;
};

/// The acknowledgment's text of a control number: "1" and eight digits.
std::string ctrlNumText(std::int64_t number);

}  // namespace valid
