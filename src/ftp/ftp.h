#pragma once

// ftp: the client of one FTP session (RFC 959 with FEAT, MLSD, REST, EPSV,
// explicit TLS and OPTS UTF8): one control connection, and a passive data
// connection per transfer. ServerConn and Response (this header), replies
// and commands without I/O (reply.h), directory listings (parse.h,
// scanner.h). It knows no job and no pass over folders: ftpmove moves the
// files.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/atomicfile.h"
#include "base/context.h"
#include "base/error.h"
#include "ftp/parse.h"
#include "ftp/reply.h"
#include "net/lineconn.h"
#include "net/tls.h"

namespace ftp {

/// The time limit of a session: how long a read or write may wait without
/// progress, and how long one command may take to be answered in full, so
/// that neither a silent server nor one that trickles its reply line by
/// line can hold a session. A transfer must move kMinProgress bytes within
/// each such span, and a listing must be complete within kListTimeFactor
/// of them.
inline constexpr std::chrono::seconds kIOTimeout{60};
inline constexpr std::size_t kMinProgress = 1024;
inline constexpr int kListTimeFactor = 5;

/// A source of bytes for an upload: fills the buffer and returns how many
/// bytes it put there, 0 at the end.
using Source = std::function<base::Result<std::size_t>(std::span<char>)>;

class ServerConn;

/// An open download being read; Close ends it and reads the server's
/// closing reply, which must come before the next command of the session.
class Response {
 public:
  Response(std::unique_ptr<net::Stream> conn, ServerConn* c) : conn_(std::move(conn)), c_(c) {}
  ~Response();
  Response(const Response&) = delete;
  Response& operator=(const Response&) = delete;

  /// Reads the next bytes of the transfer; 0 at its end. Fails when the
  /// transfer stalls: fewer than kMinProgress bytes within the I/O limit.
  [[nodiscard]] base::Result<std::size_t> Read(std::span<char> buf);
  /// Closes the data connection and reads the 226 reply; a second call does nothing.
  [[nodiscard]] base::Error Close();

 private:
  std::unique_ptr<net::Stream> conn_;
  ServerConn* c_;
  bool closed_ = false;
  // The last time the transfer had moved kMinProgress bytes, and the bytes since.
  net::Clock::time_point progressAt_ = net::Clock::now();
  std::size_t sinceProgress_ = 0;
};

/// One FTP session. Every wait ends on the context's cancellation or after
/// the I/O time limit without progress.
class ServerConn {
 public:
  /// When true, data ports come from PASV only; set by the client itself
  /// after the first failed EPSV.
  bool DisableEPSV = false;

  /// Connects to `addr` ("host:port") within `timeout`, reads the greeting,
  /// with `ssl` switches to verified TLS (AUTH TLS), and asks for FEAT.
  [[nodiscard]] static base::Result<std::unique_ptr<ServerConn>> DialTimeout(
      const std::string& addr, std::chrono::milliseconds timeout, bool ssl,
      const base::Context& ctx = {}, std::chrono::milliseconds ioTimeout = kIOTimeout);
  ~ServerConn();
  ServerConn(const ServerConn&) = delete;
  ServerConn& operator=(const ServerConn&) = delete;

  /// USER, PASS when asked, TYPE I, PBSZ 0 and PROT P with TLS, OPTS UTF8 ON when offered.
  [[nodiscard]] base::Error Login(const std::string& user, const std::string& password);
  /// CWD.
  [[nodiscard]] base::Error ChangeDir(const std::string& path);
  /// CDUP.
  [[nodiscard]] base::Error ChangeDirToParent();
  /// PWD.
  [[nodiscard]] base::Result<std::string> CurrentDir();
  /// SIZE.
  [[nodiscard]] base::Result<std::int64_t> FileSize(const std::string& path);
  /// MLSD when the server offers MLST, else LIST; lines no parser knows are skipped.
  [[nodiscard]] base::Result<std::vector<Entry>> List(const std::string& path);
  /// NLST: one name per line.
  [[nodiscard]] base::Result<std::vector<std::string>> NameList(const std::string& path);
  /// RETR from the start.
  [[nodiscard]] base::Result<std::unique_ptr<Response>> Retr(const std::string& path);
  /// REST `offset` (when not 0) and RETR.
  [[nodiscard]] base::Result<std::unique_ptr<Response>> RetrFrom(const std::string& path,
                                                                 std::uint64_t offset);
  /// STOR from the start.
  [[nodiscard]] base::Error Stor(const std::string& path, const Source& r);
  /// REST `offset` (when not 0) and STOR, then the bytes of `r`.
  [[nodiscard]] base::Error StorFrom(const std::string& path, const Source& r,
                                     std::uint64_t offset);
  /// Downloads `remote` to the file `local`, which appears complete, after
  /// the server confirmed the transfer, or not at all.
  [[nodiscard]] base::Error Download(const std::string& local, const std::string& remote);
  /// Downloads `remote` into the open file `into`, which its owner names
  /// once the server has confirmed the transfer (no error).
  [[nodiscard]] base::Error Download(base::AtomicFile& into, const std::string& remote);
  /// Uploads the file `local` to `remote`.
  [[nodiscard]] base::Error Upload(const std::string& local, const std::string& remote);
  /// RNFR and RNTO.
  [[nodiscard]] base::Error Rename(const std::string& from, const std::string& to);
  /// DELE.
  [[nodiscard]] base::Error Delete(const std::string& path);
  /// MKD.
  [[nodiscard]] base::Error MakeDir(const std::string& path);
  /// RMD.
  [[nodiscard]] base::Error RemoveDir(const std::string& path);
  /// Removes a folder with everything below it.
  [[nodiscard]] base::Error RemoveDirRecur(const std::string& path);
  /// NOOP.
  [[nodiscard]] base::Error NoOp();
  /// REIN: ends the login, keeps the connection.
  [[nodiscard]] base::Error Logout();
  /// Sends QUIT without waiting for the reply and closes the connection.
  [[nodiscard]] base::Error Quit();

  /// The FEAT reply's features; empty when the server gave none.
  const std::map<std::string, std::string>& features() const { return features_; }
  /// The numeric address that data connections go to.
  const std::string& Host() const { return host_; }

 private:
  friend class Response;
  // Transfers move data through one buffer of this size.
  static constexpr std::size_t kCopyBuffer = std::size_t{256} * 1024;
  ServerConn(net::LineConn conn, std::string host, std::string serverName, bool ssl,
             std::chrono::milliseconds timeout, std::chrono::milliseconds ioTimeout,
             base::Context ctx);

  net::Deadline ioDeadline() const;
  /// The I/O limit as messages give it: "60 s", "1500 ms".
  std::string ioLimitText() const;
  [[nodiscard]] base::Error send(const std::string& line, const net::Deadline& dl);
  /// Reads one whole reply before `dl`.
  [[nodiscard]] base::Result<Reply> read(const net::Deadline& dl);
  [[nodiscard]] base::Result<Reply> read() { return read(ioDeadline()); }
  /// Sends one command and reads its reply, checking the code when given.
  [[nodiscard]] base::Result<Reply> cmd(std::optional<int> expect, std::string_view verb,
                                        std::string_view arg);
  [[nodiscard]] base::Result<Reply> cmd(std::optional<int> expect, std::string_view verb);
  [[nodiscard]] base::Error feat();
  [[nodiscard]] base::Error setUTF8();
  [[nodiscard]] base::Result<std::uint16_t> epsv();
  [[nodiscard]] base::Result<std::uint16_t> pasv();
  [[nodiscard]] base::Result<std::uint16_t> getDataConnPort();
  [[nodiscard]] base::Result<std::unique_ptr<net::Stream>> openDataConn();
  [[nodiscard]] base::Result<std::unique_ptr<net::Stream>> cmdDataConnFrom(std::uint64_t offset,
                                                                           std::string_view verb,
                                                                           std::string_view arg);
  /// Reads a data transfer line by line into `line`.
  [[nodiscard]] base::Error readLines(std::string_view verb, const std::string& path,
                                      const std::function<void(std::string_view)>& line);

  net::LineConn conn_;
  std::string host_;
  std::string serverName_;  // the dialled name, which certificates must carry
  bool ssl_;
  std::chrono::milliseconds timeout_;
  std::chrono::milliseconds ioTimeout_;
  base::Context ctx_;
  std::map<std::string, std::string> features_;
  bool mlstSupported_ = false;
  std::optional<net::TLSConfig> tlsConfig_;
};

}  // namespace ftp
