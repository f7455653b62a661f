#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "support/runprogram.h"
#include "support/tempdir.h"

namespace vemoedi_test {

/// The shared test data folder: VEMO_SHARED_DIR, else the one found at
/// configure time.
std::string sharedDir();

/// The path of one sample interchange of the shared data.
std::string sample(const std::string& name);

/// A scratch folder with its own application-data folder, in which the real
/// vemoedi runs.
class Scratch {
 public:
  /// Runs vemoedi with `args` in the scratch folder.
  testsupport::ProgramRun run(const std::vector<std::string>& args,
                              const std::string& input = {}) const;
  /// Copies a sample into the scratch folder under `name`; returns its path.
  std::string copy(const std::string& sampleName, const std::string& name) const;
  /// The names in a folder under the scratch folder, sorted.
  std::vector<std::string> names(const std::string& sub = ".") const;
  std::string operator/(const std::string& name) const { return dir_ / name; }
  std::string path() const { return dir_.str(); }
  /// The environment vemoedi runs in: this one, with the scratch folder's
  /// own application-data and temporary folders.
  std::vector<std::string> environment() const;
  /// The temporary folder of the runs.
  const testsupport::TempDir& tmp() const { return tmp_; }

 private:
  testsupport::TempDir dir_;
  testsupport::TempDir appData_;
  testsupport::TempDir tmp_;
};

}  // namespace vemoedi_test
