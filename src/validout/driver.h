#pragma once

// The validation driver and the outputs of a validation run: it validates
// every file a pattern matches with the engine of src/valid, writes the
// reports and acknowledgments the run asks for (validout/producers.h) and
// sorts the inputs into the success and fail folders.

#include <string>

#include "base/error.h"
#include "valid/stats.h"
#include "valid/validation.h"

namespace valid {

/// Validates every file matching v.InputGlob, writes the outputs and moves
/// the inputs; `stats` holds what was done also on an error.
[[nodiscard]] base::Error Execute(Validation& v, Notifier& notifier, Stats& stats);

/// Sets v's output flags from a comma-separated list of format names.
void SetOutputFormat(Validation& v, const std::string& format);

/// Parses acknowledgment substitutions ("ISA06=ME,GS02=ME") and appends
/// them to v.Sub99x.
[[nodiscard]] base::Error SetSub99x(Validation& v, int transaction, const std::string& expression);

/// The path of one output of v's current file.
std::string CreateFileName(const Validation& v, const std::string& ext);

/// Moves a file into a folder, replacing a file of the same name there.
[[nodiscard]] base::Error MoveFile(const std::string& path, const std::string& folder);

}  // namespace valid
