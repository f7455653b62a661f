#pragma once

#include <string>
#include <vector>

#include "base/context.h"

namespace vemoedi {

// Each command takes the arguments after its name and a context that an
// interrupt cancels, and returns the exit code.

/// Validates X12 files and writes reports and acknowledgments.
int runValidate(const std::vector<std::string>& args, const base::Context& ctx);
/// Splits X12 files into one interchange per transaction set.
int runSplit(const std::vector<std::string>& args, const base::Context& ctx);
/// Translates files with a map.
int runTranslate(const std::vector<std::string>& args, const base::Context& ctx);
/// Makes a map from an X12 sample, shows a map, tries a map on a file.
int runMap(const std::vector<std::string>& args, const base::Context& ctx);
/// Describes X12 files without validating them.
int runInfo(const std::vector<std::string>& args, const base::Context& ctx);

}  // namespace vemoedi
