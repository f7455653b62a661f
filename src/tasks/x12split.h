#pragma once

#include <string>
#include <vector>

#include "base/failedinputs.h"
#include "serv/task.h"

namespace tasks {

/// Splits X12 files into one interchange per transaction set.
struct X12Split final : serv::TaskRecord {
  std::string InputDir, FilePattern, OutputDir;
  [[nodiscard]] base::Error Run(const base::Context& ctx, serv::Job& job) override;
  std::string String() const override;
  std::vector<serv::Field> fields() override;

 private:
  /// Inputs that failed to split: passed over until they change.
  base::FailedInputs failed_;
};

}  // namespace tasks
