// vemoedi split: the split task's splitter over files named on the command
// line.
#include <cstdio>
#include <string>
#include <vector>

#include "cmdline.h"
#include "commands.h"
#include "inputs.h"
#include "parser/source.h"
#include "progress.h"
#include "x12split/splitter.h"

namespace vemoedi {
namespace {

constexpr const char* kHelp = R"(Usage: vemoedi split --out DIR FILE...

Splits each X12 FILE into one interchange per transaction set in the folder
DIR, as the split task does, and prints the path of each output file, one
per line. The outputs are numbered across all FILEs and named
<n>_<input><date>-<time>_split<extension> (a name that is taken gets a
number, with a note on the error output); the inputs stay as they are.

Options:
  --out DIR   the folder for the output files (required)
  -h, --help  show this help

A FILE of "-" reads the standard input (the outputs are then named after
"stdin"); a pipe is read too. Such a stream is copied first, at most 1 GiB,
into a temporary file that goes with the command. A file that fails to split is reported on the error output with
the split task's message; its complete outputs stay, and the next file is
split.

Exit status: 0 when every file was split, 1 when some file failed to split,
2 on a usage error or a file that cannot be read.
)";

}  // namespace

// Arguments, output folder and inputs are all checked before the first file is split, so a usage
// error found here leaves no outputs behind. Help is handled before the required options, so it
// works without --out.
int runSplit(const std::vector<std::string>& args, const base::Context& ctx) {
  auto parsed = parseArguments(args, {"out"});
  if (!parsed) return usageError("split", parsed.error().text());
  if (parsed->help) {
    std::fputs(kHelp, stdout);
    return kExitOK;
  }
  if (!parsed->options.count("out")) return usageError("split", "--out DIR is required");
  std::string outDir = parsed->last("out");
  if (!checkOutputFolder("split", outDir)) return kExitUsage;
  if (parsed->files.empty()) return usageError("split", "no FILE to split");
  auto inputs = checkInputs("split", parsed->files);
  if (!inputs) return kExitUsage;

  // One splitter serves all the files, so that its numbering can run on from one input to the
  // next.
  x12split::Splitter splitter;
  splitter.OnNameTaken = printNameTaken;
  int exitCode = kExitOK;
  for (const Input& input : *inputs) {
    if (ctx.canceled()) break;
    // The splitter reads its input twice: a stream is copied first.
    parser::FileSource in;
    base::Error err = input.stream ? copyStream(ctx, input, in) : in.open(input.arg);
    // Tested before the general error, so that a cancelled copy ends the loop without a message
    // and returns the exit code gathered so far.
    if (base::isCanceled(err)) break;
    if (err) {
      printError(err.text());
      // An input that can't be opened ends the whole run, and its code replaces a kExitFailed from
      // an earlier file.
      return kExitUsage;
    }
    ProgressLine progress(input.stream ? "" : input.arg, input.label());
    // The callback holds a reference to this iteration's progress line, so it must be set again
    // for each file before writeFile runs.
    splitter.OnOutput = [&progress](const std::string& output) { progress.printLine(output); };
    if (base::Error e = splitter.writeFile(ctx, in, outDir)) {
      if (base::isCanceled(e)) break;
      printError(input.label() + ": " + e.text());
      // The loop goes on: if the second of three files fails, the third is still split and the
      // result is kExitFailed.
      exitCode = kExitFailed;
    }
  }
  return exitCode;
}

}  // namespace vemoedi
