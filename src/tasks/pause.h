#pragma once

#include <string>
#include <vector>

#include "serv/task.h"

namespace tasks {

/// Waits a number of seconds.
struct Pause final : serv::TaskRecord {
  std::int64_t Seconds = 0;
  [[nodiscard]] base::Error Run(const base::Context& ctx, serv::Job& job) override;
  std::string String() const override;
  std::vector<serv::Field> fields() override;
};

}  // namespace tasks
