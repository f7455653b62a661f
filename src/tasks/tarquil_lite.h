#pragma once

#include <string>
#include <vector>

#include "serv/task.h"

namespace tasks {

/// Translates files with the built-in mapper and a map file.
struct TarquilLite final : serv::TaskRecord {
  std::string MapFile, Input, Output;
  [[nodiscard]] base::Error Run(const base::Context& ctx, serv::Job& job) override;
  std::string String() const override;
  std::vector<serv::Field> fields() override;
};

}  // namespace tasks
