#pragma once

#include <string>
#include <utility>

#include "base/error.h"

namespace platform {

/// Creates (with missing parents) and returns the application-data folder
/// <APPDATA>/<company>/<product>. APPDATA comes from the environment
/// variable APPDATA, else XDG_CONFIG_HOME, else HOME/.config.
std::pair<std::string, base::Error> EnsureAppDataPath(const std::string& company,
                                                      const std::string& product);

}  // namespace platform
