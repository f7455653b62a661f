#pragma once

#include <string>
#include <vector>

#include "base/failedinputs.h"
#include "serv/task.h"

namespace tasks {

/// Sends or receives the files of a folder over FTP, FTP with TLS or SFTP.
struct FTPOp final : serv::TaskRecord {
  bool Send = false;
  std::string Host, Dir, FilePattern, RemoteDir;
  bool SSL = false;
  bool SSH = false;
  std::string User, Password;
  [[nodiscard]] base::Error Run(const base::Context& ctx, serv::Job& job) override;
  std::string String() const override;
  std::vector<serv::Field> fields() override;

 private:
  /// Remote files that could not be received: left alone until they change.
  base::FailedInputs failed_;
};

}  // namespace tasks
