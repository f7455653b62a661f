/*
 * Declares a task record whose three paths become the translator's arguments, with one flag that
 * is passed on only when set.
 */
#pragma once

#include <string>
#include <vector>

#include "serv/task.h"

namespace tasks {

/// Runs the first-generation external translator.
struct Tarquil1 final : serv::TaskRecord {
  std::string MapFile, Input, Output;
  bool StopOnWarnings = false;
  [[nodiscard]] base::Error Run(const base::Context& ctx, serv::Job& job) override;
  std::string String() const override;
  std::vector<serv::Field> fields() override;
};

}  // namespace tasks
