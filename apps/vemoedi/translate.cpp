// vemoedi translate: the mapper task's run over files named on the command
// line.
#include <cstdio>
#include <string>
#include <vector>

#include "cmdline.h"
#include "commands.h"
#include "fsglob/path.h"
#include "inputs.h"
#include "mapping/map.h"
#include "mapping/prepare.h"
#include "mapping/run.h"
#include "parser/source.h"
#include "progress.h"

namespace vemoedi {
namespace {

constexpr const char* kHelp = R"(Usage: vemoedi translate --map MAP.tmap --out PATTERN|DIR FILE...

Translates each FILE with the map file MAP.tmap as the mapper task does, into
one output per file named from PATTERN, and prints the path of each output.
The macros of PATTERN: $inputfile (the input's name without extension),
$date, $time (12-hour clock), $nano, $count (1, 2, 3 ... across the files) and
$uid; a relative PATTERN is relative to the current folder. When --out names
an existing folder DIR, the outputs are DIR/<input name>.csv, .xml or .x12 by
the map's direction and flat format. Control numbers that the map's scripts
hand out continue in controlnum-<map>.json beside the map. Each output
appears complete or not at all; when its name is taken, it gets a numbered
name (out.1.csv) and a note on the error output says so.

Options:
  --map MAP   the map file (required)
  --out PAT   the output path pattern, or an existing folder (required)
  -h, --help  show this help

A FILE of "-" reads the standard input (its $inputfile is "stdin"); a pipe is
read too. Such a stream is copied first, at most 1 GiB, into a temporary file
that goes with the command. A file that fails to translate leaves no output;
the mapper's warnings and message go to the error output, and the next file
is translated.

Exit status: 0 when every file was translated, 1 when some file failed, 2 on
a usage error, a file that cannot be read or a map that cannot be loaded or
run.
)";

// The map of --map, ready to run: loaded, with unique item IDs, runnable.
base::Result<mapping::Map> loadMap(const std::string& path) {
  auto m = mapping::LoadFile(path);
  if (!m) return m;
  if (base::Error err = m->CheckUniqueIDs()) return base::fail(err);
  if (base::Error err = mapping::checkRunnable(*m)) return base::fail(err);
  return m;
}

// The extension of the map's outputs.
std::string outputExtension(const mapping::Map& m) {
  if (mapping::isEDIOutput(m)) return "x12";
  return m.FlatFormat == "xml" ? "xml" : "csv";
}

// The output pattern of --out: an existing folder stands for one output per
// input in it; otherwise the folder of the pattern must exist, unless a
// macro names it. Empty, with the usage error printed, when it cannot do.
std::string outputPattern(const std::string& out, const mapping::Map& m) {
  if (isFolder(out)) return fsglob::join(out, "$inputfile." + outputExtension(m));
  std::string dir = fsglob::Dir(out);
  if (dir.find('$') == std::string::npos && !isFolder(dir)) {
    usageError("translate", "the folder of --out \"" + out + "\" does not exist");
    return {};
  }
  return out;
}

}  // namespace

int runTranslate(const std::vector<std::string>& args, const base::Context& ctx) {
  auto parsed = parseArguments(args, {"map", "out"});
  if (!parsed) return usageError("translate", parsed.error().text());
  if (parsed->help) {
    std::fputs(kHelp, stdout);
    return kExitOK;
  }
  if (!parsed->options.count("map")) return usageError("translate", "--map MAP is required");
  if (!parsed->options.count("out")) return usageError("translate", "--out PATTERN is required");
  if (parsed->files.empty()) return usageError("translate", "no FILE to translate");
  auto inputs = checkInputs("translate", parsed->files);
  if (!inputs) return kExitUsage;
  auto m = loadMap(parsed->last("map"));
  if (!m) {
    printError(m.error().text());
    return kExitUsage;
  }
  std::string pattern = outputPattern(parsed->last("out"), *m);
  if (pattern.empty()) return kExitUsage;

  mapping::FileRun run(*m, pattern);
  run.onNameTaken(printNameTaken);
  int exitCode = kExitOK;
  for (const Input& input : *inputs) {
    if (ctx.canceled()) break;
    // The output is bounded by the input's size: a stream is copied first.
    parser::FileSource in;
    base::Error err = input.stream ? copyStream(ctx, input, in) : in.open(input.arg);
    if (base::isCanceled(err)) break;
    if (err) {
      printError(err.text());
      return kExitUsage;
    }
    ProgressLine progress(input.stream ? "" : input.arg, input.label());
    mapping::RunResult result = run.file(ctx, in);
    if (!result.Err) result.Err = run.Commit();
    for (const std::string& notice : result.Notices) printError("warning: " + notice);
    if (base::isCanceled(result.Err)) break;
    if (result.Err) {
      for (const std::string& warning : result.Warnings) printError(warning);
      printError(result.Err.text());
      exitCode = kExitFailed;
      continue;
    }
    progress.printLine(run.lastOutput());
  }
  return exitCode;
}

}  // namespace vemoedi
