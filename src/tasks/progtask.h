#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "platform/process.h"

namespace tasks {

/// What a translator task returns for any failure; the translator's own
/// messages are not kept.
extern const base::Error ErrTranslatorFailed;

/// How many leading bytes of a program's output reach the job log.
inline constexpr std::size_t kOutputShown = 200;

/// The first kOutputShown bytes of `output` with every CR and LF made a blank,
/// fit for one job-log field.
std::string outputSummary(std::string_view output);

/// The outcome of a program that has ended: the stop's own error when the
/// job was stopped (the program was killed or never started: the job ends
/// quietly), else "exit status N" for a non-zero exit code.
base::Error programOutcome(const base::Context& ctx, int exitCode);

/// Runs a translator program to its end, dropping its output: no error for
/// exit code 0, the stop's error when the job was stopped, and
/// ErrTranslatorFailed for anything else (not found, not started, non-zero
/// exit).
[[nodiscard]] base::Error runTranslator(const base::Context& ctx, platform::Command cmd);

}  // namespace tasks
