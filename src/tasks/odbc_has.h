#pragma once

#include <string>
#include <vector>

#include "serv/task.h"

namespace tasks {

/// Ends the pass quietly unless an SQL query returns a row.
struct ODBCHas final : serv::TaskRecord {
  std::string Conn, SQL;
  [[nodiscard]] base::Error Run(const base::Context& ctx, serv::Job& job) override;
  std::string String() const override;
  std::vector<serv::Field> fields() override;
};

}  // namespace tasks
