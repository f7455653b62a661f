/*
 * Builds the packages under test with one cpack run per process and hands out their paths, next to
 * small helpers that run commands and split text. Asking for either path starts that run; both
 * packages land in one temporary folder, and an empty path stands for a package that could not be
 * had.
 */
#include "package.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "support/tempdir.h"

namespace package_test {

namespace fs = std::filesystem;

testsupport::ProgramRun run(std::vector<std::string> argv, const std::vector<std::string>& env) {
  // A bare name is looked up in these four folders in this order, whatever PATH the caller passes
  // in env; a name found in none of them is passed on unchanged.
  if (argv[0].find('/') == std::string::npos) {
    for (const char* dir : {"/usr/sbin", "/usr/bin", "/sbin", "/bin"}) {
      if (fs::exists(fs::path(dir) / argv[0])) {
        argv[0] = (fs::path(dir) / argv[0]).string();
        break;
      }
    }
  }
  return testsupport::runProgram(argv, {env, {}, {}, {}});
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::string sharedDir() {
  const char* env = std::getenv("VEMO_SHARED_DIR");
  // A variable that is set but empty counts as unset.
  return env && *env ? env : VEMO_SHARED_DIR_DEFAULT;
}

namespace {

// Built into a folder of this process, so that tests running at the same
// time never share cpack's staging files.
testsupport::TempDir& packageDir() {
  static testsupport::TempDir dir;
  return dir;
}

}  // namespace

std::string guiPackagePath() {
  // This call comes first because it is what runs cpack and fills the folder.
  if (packagePath().empty()) return {};
  std::string deb = packageDir() / (std::string("vemoserver-gui_") + VEMO_VERSION + "_amd64.deb");
  return fs::exists(deb) ? deb : std::string();
}

const std::string& packagePath() {
  static const std::string path = [] {
    testsupport::TempDir& dir = packageDir();
    auto r = run({VEMO_CPACK, "--config", std::string(VEMO_BINARY_DIR) + "/CPackConfig.cmake", "-B",
                  dir.str()});
    std::string deb = dir / (std::string("vemoserver_") + VEMO_VERSION + "_amd64.deb");
    if (r.exitCode != 0 || !fs::exists(deb)) {
      ADD_FAILURE() << "cpack failed (" << r.exitCode << "):\n" << r.out << r.err;
      // The empty path is kept as well, so a failed cpack is not run again: its output is reported
      // in the first test that asks, and later callers only see the empty path.
      return std::string();
    }
    return deb;
  }();
  return path;
}

}  // namespace package_test
