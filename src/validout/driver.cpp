// The validation driver: runs over the matching files, writes the outputs
// and sorts the inputs into the success and fail folders.
#include "validout/driver.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>

#include "fsglob/glob.h"
#include "fsglob/path.h"
#include "platform/quote.h"
#include "valid/errors.h"
#include "valid/runner.h"
#include "valid/stats.h"
#include "valid/stopsignal.h"
#include "valid/validation.h"
#include "validout/clockfmt.h"
#include "validout/controlnum.h"
#include "validout/producers.h"

namespace valid {
namespace {

// Calls the notifier's Done when the run ends, whichever way it ends.
class DoneOnExit {
 public:
  explicit DoneOnExit(Notifier& n) : n_(n) {}
  DoneOnExit(const DoneOnExit&) = delete;
  DoneOnExit& operator=(const DoneOnExit&) = delete;
  ~DoneOnExit() { n_.Done(); }

 private:
  Notifier& n_;
};

// No exclusion at all when the list is empty, so that findings of an empty
// segment (a doubled terminator) are still recorded.
std::unordered_set<std::string> excludedSegments(const std::string& exclude) {
  std::unordered_set<std::string> out;
  if (exclude.empty()) return out;
  size_t start = 0;
  for (;;) {
    size_t comma = exclude.find(',', start);
    out.insert(exclude.substr(start, comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

// Only regular files are validated: a folder that matches the pattern (a
// success or fail folder inside the inbox, say) is neither read nor moved.
bool isRegularFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string folderOf(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseWithoutExtension(const std::string& path) {
  std::string name(fsglob::Base(path));
  auto dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

// Writes every requested output of the current file.
[[nodiscard]] base::Error produceOutputs(Validation& v) {
  for (auto& producer : RequestedProducers(v)) {
    std::string path = CreateFileName(v, producer->Ext());
    if (producer->Ext() == "cli") {
      producer->Output(std::cout, path, v, v.Trace);
      std::cout.flush();
      continue;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) {
      return base::Error(fmt::format(
          "Unable to create output file. Check if path is valid and write enabled for\n{}", path));
    }
    producer->Output(out, path, v, v.Trace);
  }
  return {};
}

// Validates one file, writes its outputs and moves it; the number of findings.
[[nodiscard]] base::Result<int> validateFile(Validation& v, const std::string& path) {
  Runner runner(v);
  if (base::Error err = runner.MainValidate(path)) {
    // An interrupted file was not judged; it stays for the next run.
    if (!v.FailDir.empty() && !err.is(ErrInterrupt)) (void)MoveFile(path, v.FailDir);
    return base::fail(err);
  }
  if (base::Error err = produceOutputs(v)) return base::fail(err);
  int count = v.ItemsCount();
  if (count == 0) {
    if (!v.SuccessDir.empty() && MoveFile(path, v.SuccessDir)) {
      return base::fail(
          fmt::format("Unable to move input file to success folder\n{}", v.SuccessDir));
    }
  } else if (!v.FailDir.empty() && MoveFile(path, v.FailDir)) {
    return base::fail(fmt::format("Unable to move input file to failed folder\n{}", v.FailDir));
  }
  return count;
}

}  // namespace

base::Error Execute(Validation& v, Notifier& notifier, Stats& stats) {
  DoneOnExit done(notifier);
  stats = Stats{};
  StopSignal().Reset();
  if (v.InputGlob.empty()) {
    return base::Error(fmt::format("Missing input {}", platform::quoted(v.InputGlob)));
  }
  v.excl = excludedSegments(v.Exclude);
  auto paths = fsglob::Glob(v.InputGlob);
  if (!paths) return paths.error();
  int files = 0;
  for (const std::string& path : *paths) {
    if (!isRegularFile(path)) continue;
    ++files;
    v.runtime = RunRecord::Fresh();
    v.InputDir = folderOf(path);
    v.InputFileBase = baseWithoutExtension(path);
    auto count = validateFile(v, path);
    if (!count) {
      notifier.Notify(fmt::format("Input file: {}. Critical error: {}\n", platform::quoted(path),
                                  count.error().text()));
      return count.error();
    }
    notifier.Notify(
        fmt::format("Input file: {}. Total EDI errors: {}\n", platform::quoted(path), *count));
    stats.Add(*count);
    if (*count > 0) {
      stats.Fail();
    } else {
      stats.Success();
    }
  }
  if (stats.fail == 0) {
    notifier.Notify(fmt::format("Validation found no errors. Total {} of files.", files));
  } else {
    notifier.Notify(fmt::format("Validation found {} error(s). Failed {} in total {} of file(s).",
                                stats.errCount, stats.fail, files));
  }
  return {};
}

void SetOutputFormat(Validation& v, const std::string& format) {
  size_t start = 0;
  for (;;) {
    size_t comma = format.find(',', start);
    std::string piece = format.substr(start, comma - start);
    if (piece == "997") v.Out997 = true;
    if (piece == "999") v.Out999 = true;
    if (piece == "cli") v.OutCLI = true;
    if (piece == "csv") v.OutCSV = true;
    if (piece == "ta1") v.OutTA1 = true;
    if (piece == "txt") v.OutTxt = true;
    if (piece == "html") v.OutHTML = true;
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
}

std::string CreateFileName(const Validation& v, const std::string& ext) {
  const std::string& folder = v.OutputDir.empty() ? v.InputDir : v.OutputDir;
  return outputFileName(folder, v.OutputFile, v.InputFileBase, ext,
                        std::chrono::system_clock::now());
}

base::Error MoveFile(const std::string& path, const std::string& folder) {
  std::string slashed = path;
  for (char& c : slashed) {
    if (c == '\\') c = '/';
  }
  std::string target = folder + "/" + std::string(fsglob::Base(slashed));
  // rename replaces an existing file of the same name in one step.
  if (std::rename(path.c_str(), target.c_str()) != 0) {
    return base::Error(fmt::format("Failed to move file {}\n", target));
  }
  return {};
}

}  // namespace valid
