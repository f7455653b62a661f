#pragma once

#include <string>
#include <vector>

#include "support/tempdir.h"
#include "valid/validation.h"

namespace valid_test {

/// A temporary folder removed with the fixture that writes test inputs.
class TempDir : public testsupport::TempDir {
 public:
  /// Writes a file into the folder and returns its path.
  std::string write(const std::string& name, const std::string& content) const;
};

/// An ISA header of fixed width with "*" elements, ":" components and "~"
/// terminator; `version` is ISA12, `control` ISA13.
std::string isaHeader(const std::string& version = "00401",
                      const std::string& control = "000000001", char repetition = 'U');

/// One interchange with one group and one transaction set around `body`
/// (segments without terminators, ST and SE excluded), counts and control
/// numbers matching.
std::string interchange(const std::string& gs08, const std::string& tsNum,
                        const std::vector<std::string>& body,
                        const std::string& isaVersion = "00401");

/// A Validation with the settings the validator task uses (Unique off, Limit 50).
valid::Validation taskLikeValidation();

/// Validates one file with a fresh run record; returns the critical error.
base::Error validateFile(valid::Validation& v, const std::string& path);

/// "<code> <message>" of every finding, in recording order.
std::vector<std::string> findings(const valid::Validation& v);

/// The shared test data folder and the folder of the standards databases.
std::string sharedDir();
std::string standardsDir();

}  // namespace valid_test
