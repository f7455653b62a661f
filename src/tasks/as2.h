#pragma once

#include <string>
#include <vector>

#include "serv/task.h"

namespace tasks {

/// Sends the files of a folder to an AS2 partner, one message each; a file
/// leaves its folder (deleted, or moved to SentDir) only once the partner's
/// signed receipt confirms it.
struct AS2Op final : serv::TaskRecord {
  std::string Partner;  // the partner file's name in the AS2 folder
  std::string Dir, FilePattern;
  std::string SentDir;  // empty: sent files are deleted
  [[nodiscard]] base::Error Run(const base::Context& ctx, serv::Job& job) override;
  std::string String() const override;
  std::vector<serv::Field> fields() override;
};

}  // namespace tasks
