// vemoedi translate: the mapper is not in this build yet; the command keeps
// its place and says so.
#include <cstdio>

#include "cmdline.h"
#include "commands.h"

namespace vemoedi {
namespace {

constexpr const char* kHelp = R"(Usage: vemoedi translate --map MAP.tmap --out PATTERN FILE...

Translates each FILE with the map MAP.tmap as the mapper task does, into the
output named by PATTERN ($inputfile, $date, $time, $nano, $count, $uid).

This build does not carry the mapper: the command reports that it is not
available and ends with exit status 2.

Options:
  --map MAP   the map file
  --out PAT   the output path pattern
  -h, --help  show this help
)";

}  // namespace

int runTranslate(const std::vector<std::string>& args, const base::Context&) {
  auto parsed = parseArguments(args, {"map", "out"});
  if (!parsed) return usageError("translate", parsed.error().text());
  if (parsed->help) {
    std::fputs(kHelp, stdout);
    return kExitOK;
  }
  printError("command translate is not available in this build");
  return kExitUsage;
}

}  // namespace vemoedi
