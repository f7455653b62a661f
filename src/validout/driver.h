#pragma once

// validout: the outputs of a validation run and the driver over files, in
// namespace valid (the output half of one subsystem). Execute and
// validateFile (this header) validate every file a pattern matches, or one
// file, with the engine of src/valid, write the reports and acknowledgments
// the run asks for (producers.h, reportformat.h, ack.h, with their control
// numbers in controlnum.h) and sort the inputs into the success and fail
// folders. It knows no job: the validator task and vemoedi call it.

#include <string>

#include "base/error.h"
#include "parser/source.h"
#include "valid/stats.h"
#include "valid/validation.h"

namespace valid {

/// Validates every file matching v.InputGlob, writes the outputs and moves
/// the inputs. A file that fails is reported to the notifier and the run
/// goes on with the next; the first such error, its text led by the file's
/// name, is returned at the end. A stop ends the run at once. `stats` holds
/// what was done also on an error.
[[nodiscard]] base::Error Execute(Validation& v, Notifier& notifier, Stats& stats);

/// Validates the one file at `path` as Execute validates each file it finds:
/// writes the requested outputs, moves the file (telling the notifier of a
/// new name) and gives its number of findings, or the error that kept it
/// from being validated.
[[nodiscard]] base::Result<int> validateFile(Validation& v, const std::string& path,
                                             Notifier& notifier);

/// Validates input that comes as a stream (a pipe, the standard input),
/// read once as it comes, as validateFile validates a file: the outputs are
/// named after `name`; there is no file to move.
[[nodiscard]] base::Result<int> validateStream(Validation& v, parser::Source& in,
                                               const std::string& name, Notifier& notifier);

/// Sets v's output flags from a comma-separated list of format names.
void SetOutputFormat(Validation& v, const std::string& format);

/// Parses acknowledgment substitutions ("ISA06=ME,GS02=ME") and appends
/// them to v.Sub99x.
[[nodiscard]] base::Error SetSub99x(Validation& v, int transaction, const std::string& expression);

/// The path of one output of v's current file.
std::string CreateFileName(const Validation& v, const std::string& ext);

/// Moves a file into a folder under its own name, or, when that is taken
/// there, under the first free numbered name (order.1.edi); never replaces
/// a file. Returns the path it got.
[[nodiscard]] base::Result<std::string> MoveFile(const std::string& path,
                                                 const std::string& folder);

}  // namespace valid
