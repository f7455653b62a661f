#pragma once

#include <string>
#include <vector>

#include "serv/task.h"

namespace tasks {

/// Waits for the next time one of its cron expressions names.
struct Schedule final : serv::TaskRecord {
  serv::StringList Cron;
  [[nodiscard]] base::Error Run(const base::Context& ctx, serv::Job& job) override;
  std::string String() const override;
  std::vector<serv::Field> fields() override;
};

}  // namespace tasks
