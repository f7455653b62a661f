// vemoedi: the operator's command line for one-off work on X12 files with
// the server's engine, without a job file.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "cmdline.h"
#include "commands.h"
#include "interrupt.h"

#ifndef VEMO_VERSION
// Used when the build defines no version of its own.
#define VEMO_VERSION "unknown"
#endif

namespace {

constexpr const char* kUsage = R"(Usage: vemoedi COMMAND [OPTION]... FILE...

One-off work on X12 files with the engine of the vemoserver jobs.

Commands:
  validate   validate files against the X12 standards databases and write
             reports and acknowledgments
  split      split files into one interchange per transaction set
  translate  translate files with a map file
  info       show the separators, releases, groups, transaction sets and
             size of files, without validating them
  map        make a map from an X12 sample (map new), show a map's items
             (map show), try a map on a file (map test)

"vemoedi COMMAND --help" describes a command and its options. A FILE of "-"
reads the standard input, and a named pipe is read too, as they come. A
progress line shows on the error output for files over 50 MB when it is a
terminal. An interrupt (Ctrl-C) stops the command at its next check, also
while it waits for input, leaving no half-written output; a second one ends
it at once.

Exit status: 0 on success, 1 when validate finds errors or a file fails, 2 on
a usage error, a file that cannot be read or a map that cannot be loaded, 128
plus the signal number after an interrupt.
)";

struct Command {
  std::string_view name;
  // Gets the arguments after the command's name and returns the exit code, which main passes on
  // unless a signal came.
  int (*run)(const std::vector<std::string>&, const base::Context&);
};

// Names are matched exactly and in full. A new command needs a row here and its own lines in
// kUsage, which is separate text.
constexpr Command kCommands[] = {
    {"validate", vemoedi::runValidate},
    {"split", vemoedi::runSplit},
    {"translate", vemoedi::runTranslate},
    {"info", vemoedi::runInfo},
    {"map", vemoedi::runMap},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs(kUsage, stderr);
    return vemoedi::kExitUsage;
  }
  std::string_view first = argv[1];
  // Looked for only as the first argument; after a command's name, "--help" is left to that
  // command.
  if (first == "-h" || first == "--help" || first == "help") {
    std::fputs(kUsage, stdout);
    return vemoedi::kExitOK;
  }
  if (first == "--version") {
    std::printf("vemoedi %s\n", VEMO_VERSION);
    return vemoedi::kExitOK;
  }
  for (const Command& command : kCommands) {
    if (command.name != first) continue;
    // Must exist before the command runs: threads inherit the blocked signals from this one, so a
    // thread started earlier could still be ended by a SIGINT. It is destroyed on return, which
    // joins its waiting thread.
    vemoedi::InterruptWatch interrupts;
    // argc is at least 2 here, so the range is valid, and empty when only the command was given.
    int code = command.run(std::vector<std::string>(argv + 2, argv + argc), interrupts.context());
    std::fflush(stdout);
    // The signal outranks the command's own code, since a cancelled command may still return 0, as
    // runInfo does when it breaks out of its loop. SIGINT is 2, so Ctrl-C gives 130.
    if (int sig = interrupts.signal()) return 128 + sig;
    return code;
  }
  std::fprintf(stderr, "vemoedi: unknown command \"%s\"\nTry \"vemoedi --help\".\n", argv[1]);
  return vemoedi::kExitUsage;
}
