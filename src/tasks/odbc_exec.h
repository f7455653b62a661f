#pragma once

#include <string>
#include <vector>

#include "serv/task.h"

namespace tasks {

/// Runs one SQL statement against an ODBC data source.
struct ODBCExec final : serv::TaskRecord {
  std::string Conn, SQL;
  [[nodiscard]] base::Error Run(const base::Context& ctx, serv::Job& job) override;
  std::string String() const override;
  std::vector<serv::Field> fields() override;
};

}  // namespace tasks
