#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/failedinputs.h"
#include "serv/task.h"

namespace tasks {

/// Translates files with the built-in mapper and a map file.
struct TarquilLite final : serv::TaskRecord {
  std::string MapFile, Input, Output;
  [[nodiscard]] base::Error Run(const base::Context& ctx, serv::Job& job) override;
  std::string String() const override;
  std::vector<serv::Field> fields() override;

 private:
  /// Inputs that failed to translate: passed over until they or the map change.
  base::FailedInputs failed_;
  std::optional<base::FailedInputs::Stamp> mapStamp_;
};

}  // namespace tasks
