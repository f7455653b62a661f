#pragma once

#include <string>
#include <vector>

#include "support/runprogram.h"

namespace package_test {

/// The package built from this build folder, made once per test program.
const std::string& packagePath();

/// The desktop program's package from the same cpack run; empty when this
/// build has no desktop program.
std::string guiPackagePath();

/// Runs a command (argv[0] looked up in PATH) to its end; its output and code.
testsupport::ProgramRun run(std::vector<std::string> argv,
                            const std::vector<std::string>& env = {});

/// The text split into lines.
std::vector<std::string> lines(const std::string& text);

/// The shared data folder with the X12 samples.
std::string sharedDir();

}  // namespace package_test
