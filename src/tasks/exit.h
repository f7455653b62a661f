/*
 * Declares a task record without settings of its own; only the fields added by withHeader apply.
 */
#pragma once

#include <string>
#include <vector>

#include "serv/task.h"

namespace tasks {

/// Ends the job.
struct Exit final : serv::TaskRecord {
  [[nodiscard]] base::Error Run(const base::Context& ctx, serv::Job& job) override;
  std::string String() const override;
  std::vector<serv::Field> fields() override;
};

}  // namespace tasks
