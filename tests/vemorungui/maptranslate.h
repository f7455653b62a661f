#pragma once

#include <string>

namespace guitest {

/// Translates the file `input` with the map file `mapPath` as a run does;
/// the output, or a text that starts with "failed: " and says why.
std::string translateFile(const std::string& mapPath, const std::string& input);

}  // namespace guitest
