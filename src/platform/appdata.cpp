/*
 * Picks a configuration root from the environment and creates a two-level folder below it, handing
 * back the path together with an error that is empty on success.
 */
#include "platform/appdata.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace platform {
namespace {

std::string appDataRoot() {
  for (const char* name : {"APPDATA", "XDG_CONFIG_HOME"}) {
    const char* v = std::getenv(name);
    // A variable that is set but empty counts as unset, so the next one is tried.
    if (v && *v) return v;
  }
  const char* home = std::getenv("HOME");
  if (home && *home) return std::string(home) + "/.config";
  return {};
}

}  // namespace

std::pair<std::string, base::Error> EnsureAppDataPath(const std::string& company,
                                                      const std::string& product) {
  std::string root = appDataRoot();
  if (root.empty()) return {"", base::Error("no APPDATA environment variable")};
  std::string path = root + "/" + company + "/" + product;
  // With `ec` a failure is reported instead of thrown; a folder that already exists is not a
  // failure.
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec) return {path, base::Error("create folder for configuration files under APPDATA")};
  return {path, {}};
}

}  // namespace platform
