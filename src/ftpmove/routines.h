#pragma once

// The four directory routines behind Client::SendDir and Client::ReceiveDir.

#include <string>

#include "ftpmove/ftpmove.h"

namespace ftp {
class ServerConn;
}

namespace ftpmove {

class SFTPSession;

/// The arguments every routine takes.
struct PassArgs {
  const base::Context& ctx;
  const std::string& localDir;
  const std::string& pattern;
  const std::string& remoteDir;
  const Observer& observer;
  const std::string& server;   // the address as dialled, for warnings
  base::FailedInputs* failed;  // receives only: names that could not be received
};

[[nodiscard]] Pass sendDirFTP(const PassArgs& a, ftp::ServerConn& c);
[[nodiscard]] Pass receiveDirFTP(const PassArgs& a, ftp::ServerConn& c);
[[nodiscard]] Pass sendDirSFTP(const PassArgs& a, SFTPSession& s);
[[nodiscard]] Pass receiveDirSFTP(const PassArgs& a, SFTPSession& s);

}  // namespace ftpmove
