// vemoedi map: make a starting map from a partner's X12 sample, show a map's
// items, and try a map on a file.
#include <fmt/format.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "cmdline.h"
#include "commands.h"
#include "inputs.h"
#include "mapping/fromsample.h"
#include "mapping/map.h"
#include "mapping/prepare.h"
#include "mapping/preview.h"
#include "mapping/run.h"
#include "parser/source.h"

namespace vemoedi {
namespace {

constexpr const char* kHelp =
    R"(Usage: vemoedi map new --from SAMPLE [--direction input|output] [--flat csv|xml] -o MAP.tmap
       vemoedi map show MAP.tmap
       vemoedi map test [--records N] MAP.tmap FILE

new   makes a starting map from an X12 sample: one segment item per segment
      the sample uses, in the order of the standard, named from the
      standards database of the sample's release; a record per loop the
      sample enters, and records of their own for the envelope (ISA, GS, ST,
      SE, GE, IEA); fields named from the element titles. An input map
      translates X12 to CSV or XML; an output map (the same items with the
      sample's envelope values, fresh dates and control numbers, and its
      separators) translates that CSV or XML back to X12. The new map
      translates its own sample; what was noticed while making it goes to
      the error output. MAP.tmap must not exist yet.
show  prints the map's settings and its items as a tree: ID, name, loop
      starts, mapped names, qualifiers, scripts and lookups.
test  translates FILE with the map and writes the CSV, XML or X12 to the
      standard output, the map's warnings to the error output. Control
      numbers start as the map's file holds them and are not advanced.

Options:
  --from SAMPLE      the X12 sample (map new)
  --direction DIR    input (X12 to flat, the default) or output (flat to X12)
  --flat FORMAT      csv (the default) or xml
  -o, --out MAP      the map file to write (map new)
  --standards DIR    the folder of the standards databases (default: the
                     program's folder, where they ship)
  --records N        stop after N records (map test)
  -h, --help         show this help

Exit status: 0 on success, 1 when the sample cannot be made into a map or
FILE fails to translate, 2 on a usage error, a file that cannot be read or
a map that cannot be loaded.
)";

// A translation's output written to the standard output as it comes.
class StdoutSink : public mapping::Sink {
 protected:
  base::Error emit(std::string_view block) override {
    // With an item size of 1, fwrite returns the bytes taken, so a lower count means the write
    // broke off.
    if (std::fwrite(block.data(), 1, block.size(), stdout) != block.size()) {
      return base::Error("write standard output failed");
    }
    return {};
  }
};

// Checks every option before it touches a file, and the output name before the sample is
// converted. The map is saved last, so a sample that cannot be converted leaves no map file.
int mapNew(const Arguments& args) {
  std::string sample = args.last("from");
  // The parser keeps "o" and "out" as separate options, so -o wins whatever the order: "--out b -o
  // a" and "-o a --out b" both write a.
  std::string out = args.last("o").empty() ? args.last("out") : args.last("o");
  if (sample.empty()) return usageError("map", "map new needs --from SAMPLE");
  if (out.empty()) return usageError("map", "map new needs -o MAP.tmap");
  if (!args.files.empty()) return usageError("map", "map new takes no FILE");
  mapping::SampleOptions options;
  // An empty value counts as not given and leaves the default of SampleOptions in place. The
  // checks below then run on whichever value is in effect.
  if (!args.last("direction").empty()) options.Direction = args.last("direction");
  if (!args.last("flat").empty()) options.FlatFormat = args.last("flat");
  options.StandardsDir = args.last("standards");
  if (options.Direction != "input" && options.Direction != "output") {
    return usageError("map", "--direction is input or output");
  }
  if (options.FlatFormat != "csv" && options.FlatFormat != "xml") {
    return usageError("map", "--flat is csv or xml");
  }
  // The reason has been printed by checkInputs, so only the exit code is left to return.
  if (!checkInputs("map", {sample})) return kExitUsage;
  std::error_code ec;
  // With ec, a failed lookup gives false instead of throwing, and any trouble with the path is
  // left for SaveFile to report.
  if (std::filesystem::exists(out, ec)) {
    printError(fmt::format("{} exists: give the new map another name", out));
    return kExitFailed;
  }
  parser::FileSource in;
  if (base::Error e = in.open(sample)) {
    printError(e.text());
    return kExitUsage;
  }
  auto made = mapping::fromSample(base::Context::background(), in, options);
  if (!made) {
    printError(made.error().text());
    return kExitFailed;
  }
  // Printed before saving, so the warnings are seen even when the save fails.
  for (const std::string& warning : made->Warnings) printError(warning);
  if (base::Error e = made->map.SaveFile(out)) {
    printError(e.text());
    return kExitFailed;
  }
  size_t records = 0;
  // A record is an item that starts a loop: 12 items of which 3 start one print as "12 items, 3
  // records".
  for (const auto& item : made->map.Items) records += item->IsLoopStart() ? 1 : 0;
  std::printf("%s: %zu items, %zu records\n", out.c_str(), made->map.Items.size(), records);
  return kExitOK;
}

int mapShow(const Arguments& args) {
  if (args.files.size() != 1) return usageError("map", "map show takes one MAP.tmap");
  // A map that does not load ends with kExitUsage, not kExitFailed, as the help text promises;
  // mapTest does the same.
  auto m = mapping::LoadFile(args.files[0]);
  if (!m) {
    printError(m.error().text());
    return kExitUsage;
  }
  std::string out =
      fmt::format("{}: {} ({}), flat {}, release {}, transaction set {}\n", args.files[0], m->Name,
                  mapping::isEDIOutput(*m) ? "output: flat to X12" : "input: X12 to flat",
                  m->FlatFormat, m->Release, m->TsNum);
  m->Print(out);
  std::fputs(out.c_str(), stdout);
  return kExitOK;
}

// Runs in one of two ways: with --records, preview returns its output as one block; without it,
// translate writes through StdoutSink as it goes. Both leave their outcome in `warnings` and
// `err`, which are reported once, after the output.
int mapTest(const Arguments& args, const base::Context& ctx) {
  if (args.files.size() != 2) return usageError("map", "map test takes MAP.tmap and FILE");
  // 0 stands for no limit, which is why --records itself must be above 0.
  size_t limit = 0;
  if (std::string records = args.last("records"); !records.empty()) {
    char* end = nullptr;
    long long n = std::strtoll(records.c_str(), &end, 10);
    // "12x" is refused because `end` stops at the "x", "0" and "-3" by the range check. A number
    // too large for long long comes back as the largest one and so acts as a very high limit.
    if (*end != '\0' || n <= 0) return usageError("map", "--records takes a number above 0");
    limit = static_cast<size_t>(n);
  }
  // Done before the map is loaded, so a missing FILE is reported first. A pipe is not opened yet.
  auto inputs = checkInputs("map", {args.files[1]});
  if (!inputs) return kExitUsage;
  auto m = mapping::LoadFile(args.files[0]);
  // `m` carries the first failure along: each check runs only while `m` still holds a map, and its
  // error takes the map's place. A single exit below then serves loading and both checks, and past
  // it the map can be used.
  if (m) {
    if (base::Error e = m->CheckUniqueIDs()) m = base::fail(e);
  }
  if (m) {
    if (base::Error e = mapping::checkRunnable(*m)) m = base::fail(e);
  }
  if (!m) {
    printError(m.error().text());
    return kExitUsage;
  }
  // A stream is read twice at most (a preview, say): from a copy.
  const Input& input = inputs->front();
  parser::FileSource in;
  // The copy is a temporary file, which unlike a pipe can be read again from its start. copyStream
  // waits for the stream to end, so nothing is translated before that.
  if (base::Error e = input.stream ? copyStream(ctx, input, in) : in.open(input.arg)) {
    printError(e.text());
    // A stop while copying is no usage error, so it gets the other exit code.
    return base::isCanceled(e) ? kExitFailed : kExitUsage;
  }
  std::vector<std::string> warnings;
  base::Error err;
  if (limit > 0) {
    mapping::PreviewResult result = mapping::preview(ctx, *m, in, limit);
    // Written before result.Err is looked at, so whatever output came with an error is still
    // shown. The explicit length lets null bytes through.
    std::fwrite(result.Output.data(), 1, result.Output.size(), stdout);
    warnings = std::move(result.Warnings);
    err = result.Err;
  } else {
    // Without its file name the map's control numbers are not advanced.
    m->setFileName("");
    StdoutSink out;
    err = mapping::translate(ctx, *m, in, out, warnings);
    // Flushed after a failed translation too. The translation's error is kept, as it came first; a
    // flush error counts only when there was none.
    if (base::Error e = out.flush(); e && !err) err = e;
  }
  // Warnings alone do not change the exit code.
  for (const std::string& warning : warnings) printError(warning);
  if (err) {
    printError(err.text());
    return kExitFailed;
  }
  return kExitOK;
}

}  // namespace

// The first operand is the subcommand. Options may stand on either side of it, so "map --flat xml
// new" works like "map new --flat xml".
int runMap(const std::vector<std::string>& args, const base::Context& ctx) {
  // One list serves all three subcommands: an option missing here fails as unknown before its
  // subcommand is even looked at.
  auto parsed =
      parseArguments(args, {"from", "direction", "flat", "o", "out", "standards", "records"});
  if (!parsed) return usageError("map", parsed.error().text());
  // Tested before the operands, so that "map --help" works without a subcommand.
  if (parsed->help) {
    std::fputs(kHelp, stdout);
    return kExitOK;
  }
  if (parsed->files.empty()) return usageError("map", "new, show or test?");
  // A copy, not a reference: the erase below moves the other operands down over the first. The
  // subcommands then count only their own files, so "map test M F" leaves mapTest with 2.
  std::string sub = parsed->files.front();
  parsed->files.erase(parsed->files.begin());
  if (sub == "new") return mapNew(*parsed);
  if (sub == "show") return mapShow(*parsed);
  if (sub == "test") return mapTest(*parsed, ctx);
  return usageError("map", fmt::format("unknown map command \"{}\": new, show or test", sub));
}

}  // namespace vemoedi
