// vemoedi validate: the validator task's engine over files named on the
// command line.
#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "cmdline.h"
#include "commands.h"
#include "inputs.h"
#include "progress.h"
#include "tasks/validator.h"
#include "valid/stats.h"
#include "valid/validation.h"
#include "validout/driver.h"
#include "validout/producers.h"

namespace vemoedi {
namespace {

constexpr const char* kHelp =
    R"(Usage: vemoedi validate [--format txt|csv|html] [--ack 997|999|ta1] [--out DIR]
                        [--jobs N] FILE...

Validates each X12 FILE against the standards databases as the validator task
does: at most 50 findings per file, each with its segment trace.

Without --out the text report of each file goes to the standard output; the
other reports and the acknowledgments are written beside each input file (for
standard input, in the current folder). With --out every report and
acknowledgment is written into DIR. Files are named as the validator task
names them: <input>_<date><time>_out.<format>; a name that is taken gets a
number (<input>_<date><time>_out.1.<format>) and a note on the error output.

Options:
  --format F  the report formats: txt (the default), csv, html; several as a
              comma-separated list or by repeating the option
  --ack A     also write acknowledgments: 997, 999, ta1; several as with
              --format. Their control numbers come from the same
              controlnum.json as the validator task's
  --out DIR   write reports and acknowledgments into the folder DIR
  --jobs N    validate a large file on at most N threads (default: one per
              core, at most $VEMOSERVER_WORKERS when that is set)
  -h, --help  show this help

A FILE of "-" reads the standard input, and a pipe is read too, as they come,
without a copy. An acknowledgment that would be empty (the interchange
envelope has errors) is not written, and the error output says so. After the
last file the totals go to the error output in the words of the validator
task's job-log row.

Exit status: 0 when no file has findings, 1 when some file has findings or
could not be validated (the reason goes to the error output), 2 on a usage
error or a file that cannot be read.
)";

// Splits option values at commas and checks each against `allowed`; the
// names in the order first given, without repeats.
base::Result<std::vector<std::string>> namesOf(const std::vector<std::string>& values,
                                               const std::vector<std::string>& allowed,
                                               const std::string& what) {
  std::vector<std::string> out;
  for (const std::string& value : values) {
    size_t start = 0;
    for (;;) {
      size_t comma = value.find(',', start);
      std::string name = value.substr(start, comma - start);
      if (std::find(allowed.begin(), allowed.end(), name) == allowed.end()) {
        return base::fail(fmt::format("unknown {} \"{}\"", what, name));
      }
      if (std::find(out.begin(), out.end(), name) == out.end()) out.push_back(name);
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  }
  return out;
}

// The validator task's settings for these outputs; "cli" stands for the text
// report on the standard output.
tasks::Validator taskFor(const std::vector<std::string>& outputs, const std::string& outDir) {
  tasks::Validator task;
  task.OutputDir = outDir;
  for (const std::string& name : outputs) {
    if (!task.Format.empty()) task.Format += ',';
    task.Format += name;
  }
  return task;
}

// Tells of the acknowledgments left out, and of outputs that got a numbered
// name because theirs was taken. The tool has no success or fail folder, so
// no input is moved or renamed that it would hear of.
class ToolNotes : public valid::NoopNotifier {
 public:
  explicit ToolNotes(std::string name) : name_(std::move(name)) {}
  void leftOut(const std::string&, const std::string& why) override {
    printError(name_ + ": " + why);
  }
  void outputRenamed(const std::string& taken, const std::string& got) override {
    printNameTaken(taken, got);
  }

 private:
  std::string name_;
};

// Validates one file operand with the validator task's settings for
// `outputs`; its number of findings, or the error that kept it from being
// validated. A stream is validated as it comes, without a copy.
base::Result<int> validateOne(const Input& input, const std::vector<std::string>& outputs,
                              const std::string& outDir, int jobs, const base::Context& ctx) {
  tasks::Validator task = taskFor(outputs, outDir);
  valid::Validation v;
  if (base::Error err = task.configure(v)) return base::fail(err);
  // The text report for the terminal is written here, once the progress
  // line is gone, instead of by the engine while it may still show.
  bool toConsole = v.OutCLI;
  v.OutCLI = false;
  v.Ctx = ctx;
  v.Workers = jobs;
  ToolNotes notifier(input.label());
  base::Result<int> count = 0;
  if (input.stream) {
    StreamSource in(ctx);
    if (base::Error err = in.open(input)) return base::fail(err);
    count = valid::validateStream(v, in, input.name(), notifier);
  } else {
    ProgressLine progress(input.arg, input.label());
    count = valid::validateFile(v, input.arg, notifier);
  }
  if (count && toConsole) {
    base::ignoreError(valid::OutputConsole().Output(std::cout, "", v, v.Trace),
                      "the text report has no control numbers to lack");
    std::cout.flush();
  }
  return count;
}

}  // namespace

int runValidate(const std::vector<std::string>& args, const base::Context& ctx) {
  auto parsed = parseArguments(args, {"format", "ack", "out", "jobs"});
  if (!parsed) return usageError("validate", parsed.error().text());
  if (parsed->help) {
    std::fputs(kHelp, stdout);
    return kExitOK;
  }
  auto formats = namesOf(parsed->values("format"), {"txt", "csv", "html"}, "report format");
  if (!formats) return usageError("validate", formats.error().text());
  auto acks = namesOf(parsed->values("ack"), {"997", "999", "ta1"}, "acknowledgment");
  if (!acks) return usageError("validate", acks.error().text());
  int jobs = 0;
  if (!jobsOption(*parsed, "validate", jobs)) return kExitUsage;
  std::string outDir = parsed->last("out");
  if (parsed->options.count("out") && !checkOutputFolder("validate", outDir)) return kExitUsage;
  if (parsed->files.empty()) return usageError("validate", "no FILE to validate");
  auto inputs = checkInputs("validate", parsed->files);
  if (!inputs) return kExitUsage;

  std::vector<std::string> outputs = formats->empty() ? std::vector<std::string>{"txt"} : *formats;
  if (outDir.empty()) {
    std::replace(outputs.begin(), outputs.end(), std::string("txt"), std::string("cli"));
  }
  outputs.insert(outputs.end(), acks->begin(), acks->end());

  int exitCode = kExitOK;
  valid::Stats total;
  for (const Input& input : *inputs) {
    if (ctx.canceled()) break;
    auto count = validateOne(input, outputs, outDir, jobs, ctx);
    if (!count && base::isCanceled(count.error())) break;
    if (!count) {
      printError(input.label() + ": " + count.error().text());
      total.Fail();
      exitCode = kExitFailed;
    } else if (*count > 0) {
      total.Add(*count);
      total.Fail();
      exitCode = kExitFailed;
    } else {
      total.Success();
    }
  }
  std::fprintf(stderr, "%s\n", total.String().c_str());
  return exitCode;
}

}  // namespace vemoedi
