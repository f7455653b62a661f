/*
 * Opens a session over FTP or SFTP and runs directory passes on it. Each connect function fills
 * one of the two session pointers, and sftp_ records which, so that later calls pick the matching
 * routine. SendDir and ReceiveDir only pack their arguments and dereference that pointer, so they
 * need a connected Client that has been neither moved from nor closed.
 */
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "ftp/ftp.h"
#include "ftpmove/ftpmove.h"
#include "ftpmove/routines.h"
#include "ftpmove/sftp.h"

namespace ftpmove {

const base::Error ErrStopped = base::stopError("stopped");
const base::Error ErrStopping = base::stopError("stopping");

namespace {

// A connection cut short by a stop ends as the stop, whatever the
// interrupted exchange reported.
base::Error connectError(const base::Context& ctx, const base::Error& err) {
  return ctx.canceled() ? ctx.err() : err;
}

}  // namespace

// Defaulted here and not in the header, which only declares the session classes: unique_ptr needs
// the complete types to delete them.
Client::Client(Client&&) noexcept = default;
Client& Client::operator=(Client&&) noexcept = default;
Client::~Client() = default;

base::Result<Client> ConnectFTP(const base::Context& ctx, const std::string& addr,
                                const std::string& user, const std::string& password, bool ssl,
                                const Limits& limits) {
  auto conn = ftp::ServerConn::DialTimeout(addr, limits.connect, ssl, ctx, limits.io);
  if (!conn) return base::fail(connectError(ctx, conn.error()));
  (*conn)->DisableEPSV = true;
  // The context is looked at after the failure, so a stop during login is reported as the stop and
  // not as a refused login.
  if (auto err = (*conn)->Login(user, password)) {
    base::ignoreError((*conn)->Quit(), "the login failure is the error to report");
    return base::fail(connectError(ctx, err));
  }
  Client c;
  c.addr_ = addr;
  c.ftpclient_ = std::move(*conn);
  return c;
}

base::Result<Client> ConnectSFTP(const base::Context& ctx, const std::string& addr,
                                 const std::string& user, const std::string& password,
                                 const Limits& limits) {
  auto session = SFTPSession::connect(ctx, addr, user, password, knownHostsFile(), limits);
  if (!session) return base::fail(connectError(ctx, session.error()));
  Client c;
  c.sftp_ = true;
  c.addr_ = addr;
  c.sclient_ = std::move(*session);
  return c;
}

Pass Client::SendDir(const base::Context& ctx, const std::string& localDir,
                     const std::string& pattern, const std::string& remoteDir,
                     const Observer& observer) {
  PassArgs a{ctx, localDir, pattern, remoteDir, observer, addr_, nullptr};
  return sftp_ ? sendDirSFTP(a, *sclient_) : sendDirFTP(a, *ftpclient_);
}

Pass Client::ReceiveDir(const base::Context& ctx, const std::string& localDir,
                        const std::string& pattern, const std::string& remoteDir,
                        const Observer& observer, base::FailedInputs* failed) {
  PassArgs a{ctx, localDir, pattern, remoteDir, observer, addr_, failed};
  // Starts a new round in the caller's record before the routine consults it; the record is
  // optional.
  if (failed) failed->startPass();
  return sftp_ ? receiveDirSFTP(a, *sclient_) : receiveDirFTP(a, *ftpclient_);
}

// The SFTP session ends by being destroyed, which leaves no error to return, whereas FTP passes on
// the result of Quit. Without an FTP session there is nothing to end, and that counts as success.
base::Error Client::Close() {
  if (sftp_) {
    sclient_.reset();
    return {};
  }
  return ftpclient_ ? ftpclient_->Quit() : base::Error();
}

std::string knownHostsFile() {
  // A variable that is set but empty counts as unset, here and for HOME.
  if (const char* set = std::getenv("VEMOSERVER_KNOWNHOSTS"); set && *set) return set;
  const char* home = std::getenv("HOME");
  if (!home || !*home) {
    // The password database stands in for a missing HOME; if it has no entry for the user either,
    // the path becomes "/.ssh/known_hosts".
    const passwd* pw = getpwuid(getuid());
    home = pw ? pw->pw_dir : "";
  }
  return std::string(home) + "/.ssh/known_hosts";
}

}  // namespace ftpmove
