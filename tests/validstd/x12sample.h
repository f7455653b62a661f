#pragma once

#include <string>
#include <vector>

namespace validstd_test {

/// One segment of an interchange split into its fields (field 0 is the ID).
using Fields = std::vector<std::string>;

/// Splits a fixed-width-ISA interchange into segments: the element separator
/// is byte 3, the segment terminator byte 105; blanks and line breaks around
/// segments are dropped. Enough for the well-formed sample files.
std::vector<Fields> splitInterchange(const std::string& data);

/// The folder of the shared test data: VEMO_SHARED_DIR, else the one found
/// at configure time.
std::string sharedDir();

/// The folder where the build put the standards databases.
std::string standardsDir();

/// The whole content of a file; empty when it cannot be read.
std::string readFile(const std::string& path);

}  // namespace validstd_test
