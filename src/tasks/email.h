/*
 * Declares the e-mail task's record: its text settings, and the overrides through which the
 * runtime lists, prints and runs it.
 */
#pragma once

#include <string>
#include <vector>

#include "serv/task.h"

namespace tasks {

/// Sends one e-mail.
struct Email final : serv::TaskRecord {
  std::string Server, Addr, Password, To, Subject, Body;
  [[nodiscard]] base::Error Run(const base::Context& ctx, serv::Job& job) override;
  std::string String() const override;
  std::vector<serv::Field> fields() override;
};

}  // namespace tasks
