// vemoedi translate: the mapper task's run over files named on the command
// line.
#include <cstdio>
#include <string>
#include <vector>

#include "cmdline.h"
#include "commands.h"
#include "mapping/map.h"
#include "mapping/prepare.h"
#include "mapping/run.h"
#include "progress.h"
#include "stdinput.h"

namespace vemoedi {
namespace {

constexpr const char* kHelp = R"(Usage: vemoedi translate --map MAP.tmap --out PATTERN FILE...

Translates each FILE with the map file MAP.tmap as the mapper task does, into
one output per file named from PATTERN, and prints the path of each output.
The macros of PATTERN: $inputfile (the input's name without extension),
$date, $time (12-hour clock), $nano, $count (1, 2, 3 ... across the files) and
$uid; a relative PATTERN is relative to the current folder. Control numbers
that the map's scripts hand out continue in controlnum-<map>.json beside the
map. Each output appears complete or not at all.

Options:
  --map MAP   the map file (required)
  --out PAT   the output path pattern (required)
  -h, --help  show this help

A FILE of "-" reads the standard input (its $inputfile is "stdin"). A file
that fails to translate leaves no output; the mapper's warnings and message
go to the error output, and the next file is translated.

Exit status: 0 when every file was translated, 1 when some file failed, 2 on
a usage error, a file that cannot be read or a map that cannot be loaded or
run.
)";

// The map of --map, ready to run: loaded, with unique item IDs, runnable.
base::Result<mapping::Map> loadMap(const std::string& path) {
  auto m = mapping::LoadFile(path);
  if (!m) return m;
  if (base::Error err = m->CheckUniqueIDs()) return base::fail(err);
  if (base::Error err = mapping::CheckRunnable(*m)) return base::fail(err);
  return m;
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
  if (!checkReadable("translate", parsed->files)) return kExitUsage;
  auto m = loadMap(parsed->last("map"));
  if (!m) {
    printError(m.error().text());
    return kExitUsage;
  }

  mapping::FileRun run(*m, parsed->last("out"));
  int exitCode = kExitOK;
  base::Error stdinErr =
      forEachFile(ctx, parsed->files, [&](const std::string& path, const std::string& file) {
        ProgressLine progress(path, displayName(file));
        mapping::RunResult result = run.File(ctx, path);
        for (const std::string& notice : result.Notices) printError("warning: " + notice);
        if (result.Err) {
          for (const std::string& warning : result.Warnings) printError(warning);
          printError(result.Err.text());
          exitCode = kExitFailed;
          return;
        }
        progress.printLine(run.LastOutput());
      });
  if (stdinErr) {
    printError(stdinErr.text());
    return kExitUsage;
  }
  return exitCode;
}

}  // namespace vemoedi
