#pragma once

#include <string>
#include <vector>

#include "serv/task.h"

namespace tasks {

/// Runs a program with an input and an output file name.
struct Custom final : serv::TaskRecord {
  std::string Cmd, Input, Output;
  [[nodiscard]] base::Error Run(const base::Context& ctx, serv::Job& job) override;
  std::string String() const override;
  std::vector<serv::Field> fields() override;
};

}  // namespace tasks
