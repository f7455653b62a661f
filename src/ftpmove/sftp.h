#pragma once

// An SFTP session over libssh: the SSH connection with host-key check and
// password login, and the few file operations a directory pass needs.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/atomicfile.h"
#include "base/context.h"
#include "base/error.h"
#include "base/fd.h"
#include "ftpmove/ftpmove.h"
#include "ftpmove/watchdog.h"

typedef struct ssh_session_struct* ssh_session;
typedef struct sftp_session_struct* sftp_session;

namespace ftpmove {

/// One entry of a remote folder.
struct RemoteEntry {
  std::string name;
  bool folder = false;
  std::uint64_t size = 0;
  std::int64_t modified = 0;  ///< seconds since the epoch
};

/// A logged-in SFTP session. Every blocking call is bounded by the I/O
/// limit and ends when the context is canceled.
class SFTPSession {
 public:
  /// Connects to `addr`, checks the host key against `knownHosts`, logs in
  /// as `user` with `password` and starts the SFTP subsystem.
  [[nodiscard]] static base::Result<std::unique_ptr<SFTPSession>> connect(
      const base::Context& ctx, const std::string& addr, const std::string& user,
      const std::string& password, const std::string& knownHosts, const Limits& limits);
  ~SFTPSession();
  SFTPSession(const SFTPSession&) = delete;
  SFTPSession& operator=(const SFTPSession&) = delete;

  /// The entries of the remote folder `path`, in the server's order.
  [[nodiscard]] base::Result<std::vector<RemoteEntry>> readDir(const std::string& path);
  /// Copies the local file `local` to `remote`, created or truncated.
  [[nodiscard]] base::Error Upload(const std::string& local, const std::string& remote);
  /// Copies `remote` into the open file `into`, which its owner names once
  /// the whole file has arrived (no error). `expectedSize`, the size a
  /// listing gave, bounds the reads asked for before the first answer; the
  /// file is read whole whatever its size has become.
  [[nodiscard]] base::Error Download(const std::string& remote, base::AtomicFile& into,
                                     std::optional<std::uint64_t> expectedSize = {});
  /// Deletes the remote file `path`.
  [[nodiscard]] base::Error Remove(const std::string& path);

 private:
  SFTPSession(ssh_session ssh, base::UniqueFd fd, const base::Context& ctx, const Limits& limits);
  [[nodiscard]] base::Error login(const std::string& user, const std::string& password);
  [[nodiscard]] base::Error checkHostKey(const std::string& host, const std::string& port,
                                         const std::string& knownHosts);
  [[nodiscard]] base::Error startSFTP();
  /// The error of the last failed call: why the watch cut it off, else
  /// libssh's or the SFTP server's own account, after `what`.
  base::Error failure(const std::string& what) const;

  ssh_session ssh_;
  base::UniqueFd fd_;  // a socket handed to libssh stays ours to close, after ssh_free
  sftp_session sftp_ = nullptr;
  std::unique_ptr<SocketWatch> watch_;
};

}  // namespace ftpmove
