#pragma once

#include <string>
#include <vector>

#include "serv/task.h"

namespace valid {
class Validation;
}

namespace tasks {

/// Validates X12 files and writes reports and acknowledgments.
struct Validator final : serv::TaskRecord {
  std::string InputDir, FilePattern, OutputDir, FailDir, SuccessDir, Format, Exclude, Segmsep,
      Elemsep, Subelemsep;
  bool AK2 = false;
  bool AK3 = false;
  bool CRLF = false;
  std::string Sub997, Sub999;
  [[nodiscard]] base::Error Run(const base::Context& ctx, serv::Job& job) override;
  /// Sets up `v` with this task's folders and settings as Run validates with
  /// them; a bad substitution expression is the error.
  [[nodiscard]] base::Error configure(valid::Validation& v) const;
  std::string String() const override;
  std::vector<serv::Field> fields() override;
};

}  // namespace tasks
