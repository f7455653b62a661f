#pragma once

// ftpmove: moving the files of a folder to or from a remote folder, over
// FTP (plain or with explicit TLS) or over SFTP. Client, ConnectFTP,
// ConnectSFTP, Observer and Pass (this header), the four directory routines
// (routines.h, pass.h), the SFTP session over libssh (sftp.h) and the watch
// that bounds its blocking calls (watchdog.h). It knows nothing of jobs: the
// caller hears of each file through an Observer.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/failedinputs.h"

namespace ftp {
class ServerConn;
}

namespace ftpmove {

class SFTPSession;

/// The result of a send stopped before a file.
extern const base::Error ErrStopped;
/// The result of a receive stopped before a file.
extern const base::Error ErrStopping;

/// How long a connection may take to open, and how long a read or write
/// may wait without progress.
struct Limits {
  std::chrono::milliseconds connect{10'000};
  std::chrono::milliseconds io{60'000};
};

/// Notices of a pass while it runs, so that every moved file is recorded
/// even when the pass ends early.
struct Observer {
  /// A file has been moved: transferred, and its source deleted or at
  /// least its transfer complete.
  std::function<void(const std::string& name)> moved;
  /// An entry that matched the pattern (a remote name that is not a plain
  /// file name, or a local link or special file) was passed over; `why` says so.
  std::function<void(const std::string& name, const std::string& why)> skipped;
  /// A matching remote file could not be received (its name cannot be a
  /// local file's); the pass went on with the next one.
  std::function<void(const std::string& name, const base::Error& err)> failed;
  /// A received file got a numbered local name because its own was taken:
  /// the local path it was meant to have and the one it got. No local file
  /// is ever replaced.
  std::function<void(const std::string& taken, const std::string& got)> nameTaken;
};

/// What a pass did: the bare names of the files moved, in order, and the
/// failure that ended it early, if any.
struct Pass {
  std::vector<std::string> names;
  base::Error err;
};

/// One connected transfer client, for one directory pass.
class Client {
 public:
  Client(Client&&) noexcept;
  Client& operator=(Client&&) noexcept;
  ~Client();

  /// Uploads the local files of `localDir` that match `pattern` into
  /// `remoteDir`, deleting each local file after its upload.
  [[nodiscard]] Pass SendDir(const base::Context& ctx, const std::string& localDir,
                             const std::string& pattern, const std::string& remoteDir,
                             const Observer& observer = {});
  /// Downloads the remote files of `remoteDir` that match `pattern` into
  /// `localDir`, deleting each on the server once it is safely stored: the
  /// files are made durable and named a group at a time, and the group is
  /// deleted on the server after that. A file whose name cannot be a local
  /// file's is told to the observer and the pass goes on; the pass then ends
  /// with the first such failure. With `failed`, such a file is remembered
  /// there by name, size and time, and later passes leave it alone without a
  /// word until it changes.
  [[nodiscard]] Pass ReceiveDir(const base::Context& ctx, const std::string& localDir,
                                const std::string& pattern, const std::string& remoteDir,
                                const Observer& observer = {},
                                base::FailedInputs* failed = nullptr);
  /// Ends the session.
  [[nodiscard]] base::Error Close();

 private:
  friend base::Result<Client> ConnectFTP(const base::Context&, const std::string&,
                                         const std::string&, const std::string&, bool,
                                         const Limits&);
  friend base::Result<Client> ConnectSFTP(const base::Context&, const std::string&,
                                          const std::string&, const std::string&, const Limits&);
  Client() = default;

  bool sftp_ = false;
  std::string addr_;  // as dialled, to name the server in warnings
  std::unique_ptr<SFTPSession> sclient_;
  std::unique_ptr<ftp::ServerConn> ftpclient_;
};

/// Connects and logs in over FTP; every data connection uses PASV.
[[nodiscard]] base::Result<Client> ConnectFTP(const base::Context& ctx, const std::string& addr,
                                              const std::string& user, const std::string& password,
                                              bool ssl, const Limits& limits = {});
/// Connects over SSH, checks the server's host key against the known-hosts
/// file (knownHostsFile), logs in with the password and starts SFTP.
[[nodiscard]] base::Result<Client> ConnectSFTP(const base::Context& ctx, const std::string& addr,
                                               const std::string& user, const std::string& password,
                                               const Limits& limits = {});

/// The known-hosts file (OpenSSH format) that SFTP host keys are checked
/// against: $VEMOSERVER_KNOWNHOSTS when set, else ~/.ssh/known_hosts of the
/// user the program runs as.
std::string knownHostsFile();

}  // namespace ftpmove
