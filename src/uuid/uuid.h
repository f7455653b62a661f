#pragma once

// uuid: time-based identifiers (version 1 layout, random node) for task
// records and output names (UUID, New, FromTime). It depends on nothing of
// the project.

#include <array>
#include <chrono>
#include <cstdint>
#include <string>

namespace uuid {

/// A 16-byte identifier in the layout of a time-based (version 1) UUID, with
/// random bytes in place of a network address.
struct UUID {
  std::array<std::uint8_t, 16> bytes{};

  /// 32 lower-case hexadecimal digits grouped 8-4-4-4-12.
  std::string String() const;
};

/// A UUID for the given instant; every call takes the next clock sequence.
UUID FromTime(std::chrono::system_clock::time_point t);
/// A UUID for the current time.
UUID New();

}  // namespace uuid
