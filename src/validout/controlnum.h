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

/// The acknowledgment's text of a control number: "1" and eight digits.
std::string ctrlNumText(std::int64_t number);

}  // namespace valid
