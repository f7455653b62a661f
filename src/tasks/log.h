#pragma once

#include <string>
#include <vector>

#include "serv/task.h"

namespace tasks {

/// Writes its text as a row of the job log.
struct Log final : serv::TaskRecord {
  std::string Text;
  [[nodiscard]] base::Error Run(const base::Context& ctx, serv::Job& job) override;
  std::string String() const override;
  std::vector<serv::Field> fields() override;
};

}  // namespace tasks
