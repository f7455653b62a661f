/*
 * Gives the tests sample paths, file copies and sorted folder listings, while a static initializer
 * points APPDATA at a fresh temporary folder that is removed again at exit.
 */
#include "fixture.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "valid/metacache.h"

namespace valid_out_test {
namespace {

namespace fs = std::filesystem;

// Before any test runs: control numbers go to a private application-data
// folder, and the engine reads the databases the build made.
std::string& appDataDir() {
  // The first call comes before std::atexit registers the cleanup, so this string is destroyed
  // only after the cleanup has read it.
  static std::string dir;
  return dir;
}

const bool kEnvironmentReady = [] {
  // mkdtemp replaces the X characters in place, so pattern then holds the real folder name.
  std::string pattern = (fs::temp_directory_path() / "vemo_appdata.XXXXXX").string();
  if (::mkdtemp(pattern.data())) {
    appDataDir() = pattern;
    ::setenv("APPDATA", pattern.c_str(), 1);
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(appDataDir(), ec);
    });
  }
  valid::setStdDir(VEMO_STANDARDS_DIR);
  return true;
}();

}  // namespace

std::string sharedDir() {
  const char* env = std::getenv("VEMO_SHARED_DIR");
  // A variable that is set but empty counts as unset.
  return env && *env ? env : VEMO_SHARED_DIR_DEFAULT;
}

std::string samplePath(const std::string& name) { return sharedDir() + "/x12-samples/" + name; }

std::string copyFile(const std::string& from, const std::string& folder, const std::string& name) {
  std::string to = folder + "/" + name;
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  return to;
}

std::vector<std::string> fileNames(const std::string& folder) {
  std::vector<std::string> names;
  // With ec, a missing folder gives an empty list instead of an exception.
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace valid_out_test
