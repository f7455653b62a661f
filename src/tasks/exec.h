#pragma once

#include <string>
#include <vector>

#include "serv/task.h"

namespace tasks {

/// Runs a program with one parameter text and logs its output.
struct Exec final : serv::TaskRecord {
  std::string Cmd, Params;
  [[nodiscard]] base::Error Run(const base::Context& ctx, serv::Job& job) override;
  std::string String() const override;
  std::vector<serv::Field> fields() override;
};

}  // namespace tasks
