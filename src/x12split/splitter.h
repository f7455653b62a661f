#pragma once

// x12split: cuts X12 files into one interchange file per transaction set,
// each with its envelope (this header: Splitter), writing every output in
// the staging folder first and naming the outputs a group at a time once
// they are on disk (outfile.h, base/outputbatch.h). It knows no job: the
// x12split task and vemoedi split call it.

#include <functional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "base/failedinputs.h"
#include "base/outputbatch.h"
#include "fsglob/glob.h"
#include "parser/source.h"

namespace x12split {

/// The job was stopped during a split.
extern const base::Error ErrCancel;

/// Hears about single inputs of a split run that were not split.
class Listener {
 public:
  virtual ~Listener() = default;
  /// `entry` matched the pattern but is a link or a special file; it was not read.
  virtual void passedOver(const fsglob::Entry& entry) = 0;
  /// Splitting `path` failed with `err`; the run went on with the next input.
  virtual void failed(const std::string& path, const base::Error& err) = 0;
};

/// Cuts X12 interchanges into one interchange file per transaction set. One
/// splitter serves one task run: its file numbers run on across all inputs.
class Splitter {
 public:
  /// Splits every regular file matching `pattern` into `outDir` (beside each
  /// input when empty). An input that fails is reported to `listener`, its
  /// error led by the input's file name ("a.x12: x12split: ..."), and the run
  /// goes on with the next one; the result is the number of output files
  /// written, or the first failure once every input was tried. A stopped job
  /// ends the run at once with ErrCancel. Output files completed before a
  /// failure or a stop stay, and every output is on disk under its name when
  /// the run returns.
  ///
  /// With `failed`, an input that fails on what it holds (not X12, segments
  /// out of place) is remembered there, and later runs pass over it without
  /// a word until it changes; a failure to write or place the outputs is not
  /// the input's, and it is tried again.
  [[nodiscard]] base::Result<int> Write(const base::Context& ctx, std::string_view pattern,
                                        std::string_view outDir, Listener& listener,
                                        base::FailedInputs* failed = nullptr);

  /// Output files written so far.
  int files() const { return fileCount_; }

  /// Splits the one file at `path`, taken as a name and not as a pattern,
  /// into `outDir`; its outputs are numbered on from the files split before
  /// and are on disk under their names when it returns.
  [[nodiscard]] base::Error writeFile(const base::Context& ctx, const std::string& path,
                                      std::string_view outDir);
  /// writeFile for a file already open (one without a name of its own, say),
  /// its outputs named after `in.name()`.
  [[nodiscard]] base::Error writeFile(const base::Context& ctx, const parser::FileSource& in,
                                      std::string_view outDir);

  /// When set, called with the path of each output file once it is complete
  /// under its name.
  std::function<void(const std::string& path)> OnOutput;
  /// When set, hears of each output whose name was taken: it got a number.
  base::NameTaken OnNameTaken;

 private:
  class Run;

  int fileCount_ = 0;
};

}  // namespace x12split
