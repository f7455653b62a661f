#pragma once

#include <string_view>
#include <vector>

namespace console {

/// One file of the web console, built into the program.
struct Asset {
  std::string_view path;  ///< where it is served, e.g. "/console.js"
  std::string_view type;  ///< its Content-Type
  std::string_view body;
};

/// The console's page, style sheet and script (made at build time from
/// src/console/page by embed.cmake).
const std::vector<Asset>& assets();

}  // namespace console
