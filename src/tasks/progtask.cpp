/*
 * Shortens program output for the log and turns a program's end into an error, with a stop taking
 * precedence over the exit code.
 */
#include "tasks/progtask.h"

#include <algorithm>

namespace tasks {

const base::Error ErrTranslatorFailed("Translator failed");

std::string outputSummary(std::string_view output) {
  std::string text(output.substr(0, kOutputShown));
  // CR LF becomes two blanks, so the length stays the same.
  std::replace_if(
      text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
  return text;
}

base::Error programOutcome(const base::Context& ctx, int exitCode) {
  if (ctx.canceled()) return ctx.err();
  return platform::exitError(exitCode);
}

base::Error runTranslator(const base::Context& ctx, platform::Command cmd) {
  cmd.outputLimit = 0;
  auto result = platform::runProcess(ctx, cmd);
  // Comes before the result check, or a stopped run could be reported as ErrTranslatorFailed.
  if (ctx.canceled()) return ctx.err();
  if (!result || result->exitCode != 0) return ErrTranslatorFailed;
  return {};
}

}  // namespace tasks
