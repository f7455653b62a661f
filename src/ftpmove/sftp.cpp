#include "ftpmove/sftp.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <libssh/libssh.h>
#include <libssh/sftp.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <vector>

#include "base/atomicfile.h"
#include "net/address.h"
#include "net/tcp.h"

namespace ftpmove {

namespace {

// AES-GCM first: with AES instructions it is the fastest; no CBC modes.
constexpr const char* kCiphers =
    "aes128-gcm@openssh.com,aes256-gcm@openssh.com,chacha20-poly1305@openssh.com,"
    "aes128-ctr,aes192-ctr,aes256-ctr";
// Writes wait for the server's answer one by one: large ones, but within
// the 256 KiB message bound of common servers.
constexpr std::size_t kWriteChunk = std::size_t{128} * 1024;
// Reads are pipelined: this many requests of this size are in flight.
constexpr std::uint32_t kReadChunk = 64 * 1024;
constexpr int kReadsInFlight = 16;

const char* sftpReason(int code) {
  switch (code) {
    case SSH_FX_EOF:
      return "end of file";
    case SSH_FX_NO_SUCH_FILE:
      return "no such file";
    case SSH_FX_PERMISSION_DENIED:
      return "permission denied";
    case SSH_FX_BAD_MESSAGE:
      return "bad message";
    case SSH_FX_NO_CONNECTION:
      return "no connection";
    case SSH_FX_CONNECTION_LOST:
      return "connection lost";
    case SSH_FX_OP_UNSUPPORTED:
      return "operation unsupported";
    case SSH_FX_INVALID_HANDLE:
      return "invalid handle";
    case SSH_FX_NO_SUCH_PATH:
      return "no such path";
    case SSH_FX_FILE_ALREADY_EXISTS:
      return "file already exists";
    case SSH_FX_WRITE_PROTECT:
      return "write protected";
    case SSH_FX_NO_MEDIA:
      return "no media";
    default:
      return "failure";
  }
}

// "[host]:port" as known-hosts files name a server off port 22.
std::string knownHostsName(const std::string& host, const std::string& port) {
  // Port 22 gives files, port 2222 gives [files]:2222.
  return port == "22" ? host : fmt::format("[{}]:{}", host, port);
}

std::string keyscanCommand(const std::string& host, const std::string& port,
                           const std::string& file) {
  std::string p = port == "22" ? "" : "-p " + port + " ";
  return fmt::format("ssh-keyscan {}{} >> {}", p, host, file);
}

struct FileCloser {
  // The result is dropped here, which suits early returns; Upload closes by hand to see it.
  void operator()(sftp_file f) const { sftp_close(f); }
};
using RemoteFile = std::unique_ptr<sftp_file_struct, FileCloser>;

}  // namespace

// fd_ is declared before watch_, so it already holds the socket when the watch asks for it.
SFTPSession::SFTPSession(ssh_session ssh, base::UniqueFd fd, const base::Context& ctx,
                         const Limits& limits)
    : ssh_(ssh),
      fd_(std::move(fd)),
      watch_(std::make_unique<SocketWatch>(fd_.get(), ctx, limits.io)) {}

SFTPSession::~SFTPSession() {
  // The SFTP layer runs on a channel of the SSH session, so it goes first, while that session
  // still exists.
  if (sftp_) sftp_free(sftp_);
  // The goodbye must not wait on a peer that no longer reads.
  ssh_set_blocking(ssh_, 0);
  ssh_disconnect(ssh_);
  watch_.reset();  // before the socket it watches is closed
  ssh_free(ssh_);
}

base::Result<std::unique_ptr<SFTPSession>> SFTPSession::connect(
    const base::Context& ctx, const std::string& addr, const std::string& user,
    const std::string& password, const std::string& knownHosts, const Limits& limits) {
  auto hp = net::splitHostPort(addr);
  if (!hp) return base::fail(hp.error());
  auto stream = net::dial(addr, net::Deadline::in(ctx, limits.connect));
  if (!stream) return base::fail(stream.error());
  ssh_init();
  ssh_session ssh = ssh_new();
  if (!ssh) return base::fail("ssh: cannot create a session");
  // libssh gets a socket of its own; the stream's closes with the stream.
  base::UniqueFd owned(::dup((*stream)->fd()));
  if (!owned) {
    ssh_free(ssh);
    return base::fail(base::errnoError(errno));
  }
  int fd = owned.get();
  std::unique_ptr<SFTPSession> s(new SFTPSession(ssh, std::move(owned), ctx, limits));
  bool no = false;
  unsigned port = static_cast<unsigned>(std::stoul(hp->port.empty() ? "22" : hp->port));
  if (ssh_options_set(ssh, SSH_OPTIONS_FD, &fd) != 0 ||
      ssh_options_set(ssh, SSH_OPTIONS_HOST, hp->host.c_str()) != 0 ||
      ssh_options_set(ssh, SSH_OPTIONS_PORT, &port) != 0 ||
      ssh_options_set(ssh, SSH_OPTIONS_USER, user.c_str()) != 0 ||
      ssh_options_set(ssh, SSH_OPTIONS_PROCESS_CONFIG, &no) != 0 ||
      ssh_options_set(ssh, SSH_OPTIONS_KNOWNHOSTS, knownHosts.c_str()) != 0 ||
      ssh_options_set(ssh, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, knownHosts.c_str()) != 0 ||
      ssh_options_set(ssh, SSH_OPTIONS_CIPHERS_C_S, kCiphers) != 0 ||
      ssh_options_set(ssh, SSH_OPTIONS_CIPHERS_S_C, kCiphers) != 0) {
    return base::fail(s->failure("set options"));
  }
  {
    SocketWatch::Call call(*s->watch_);
    if (ssh_connect(ssh) != SSH_OK) return base::fail(s->failure("handshake"));
  }
  if (auto err = s->checkHostKey(hp->host, hp->port, knownHosts)) return base::fail(err);
  if (auto err = s->login(user, password)) return base::fail(err);
  if (auto err = s->startSFTP()) return base::fail(err);
  return s;
}

base::Error SFTPSession::failure(const std::string& what) const {
  // The watch is asked first, because after a call it cut off libssh could only tell of a broken
  // connection.
  if (base::Error why = watch_->fired()) {
    return base::Error::wrap(fmt::format("ssh: {}: {}", what, why.text()), why);
  }
  // sftp_ is null until startSFTP, so handshake and login failures use libssh's text. Later, a
  // refused delete reads "sftp: remove /in/a.txt: permission denied".
  if (sftp_ && sftp_get_error(sftp_) != SSH_FX_OK) {
    return base::Error(fmt::format("sftp: {}: {}", what, sftpReason(sftp_get_error(sftp_))));
  }
  return base::Error(fmt::format("ssh: {}: {}", what, ssh_get_error(ssh_)));
}

base::Error SFTPSession::checkHostKey(const std::string& host, const std::string& port,
                                      const std::string& knownHosts) {
  ssh_key key = nullptr;
  if (ssh_get_server_publickey(ssh_, &key) != SSH_OK) return failure("host key");
  unsigned char* hash = nullptr;
  size_t len = 0;
  std::string type = ssh_key_type_to_char(ssh_key_type(key));
  int rc = ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &len);
  ssh_key_free(key);
  if (rc != 0) return failure("host key");
  char* fp = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, len);
  ssh_clean_pubkey_hash(&hash);
  std::string fingerprint = fp ? fp : "";
  ssh_string_free_char(fp);

  std::string name = knownHostsName(host, port);
  // Only a matching key lets the connection go on. Nothing is recorded here: an unknown key is
  // refused with the command that would add it.
  switch (ssh_session_is_known_server(ssh_)) {
    case SSH_KNOWN_HOSTS_OK:
      return {};
    // OTHER means the file knows the host by a key of another type; it is refused like a changed
    // key.
    case SSH_KNOWN_HOSTS_CHANGED:
    case SSH_KNOWN_HOSTS_OTHER:
      return base::Error(fmt::format(
          "ssh: host key for {} has changed: the server offers {} key {}, which does not match "
          "the key recorded in {}. If the server's key was replaced on purpose, remove the old "
          "entry with: ssh-keygen -R '{}' -f {}; then record the new one with: {}",
          name, type, fingerprint, knownHosts, name, knownHosts,
          keyscanCommand(host, port, knownHosts)));
    case SSH_KNOWN_HOSTS_UNKNOWN:
    case SSH_KNOWN_HOSTS_NOT_FOUND:
      return base::Error(fmt::format(
          "ssh: host key for {} is not known: the server offers {} key {}. If that is the "
          "server's key, record it with: {}",
          name, type, fingerprint, keyscanCommand(host, port, knownHosts)));
    default:
      return failure("check host key in " + knownHosts);
  }
}

base::Error SFTPSession::login(const std::string& user, const std::string& password) {
  std::string attempted = "none";
  int rc;
  {
    SocketWatch::Call call(*watch_);
    // Asking with no credentials first may already be enough, and otherwise makes the server name
    // the methods it accepts.
    rc = ssh_userauth_none(ssh_, nullptr);
  }
  if (rc == SSH_AUTH_SUCCESS) return {};
  if (rc == SSH_AUTH_ERROR) return failure("authenticate");
  if (!password.empty()) {
    attempted += " password";
    {
      SocketWatch::Call call(*watch_);
      rc = ssh_userauth_password(ssh_, nullptr, password.c_str());
    }
    if (rc == SSH_AUTH_SUCCESS) return {};
    if (rc == SSH_AUTH_ERROR) return failure("authenticate");
  }
  // Reached on a denial, a partial success or an empty password, which is not sent; the list then
  // reads "none" or "none password".
  return base::Error(fmt::format(
      "ssh: unable to authenticate as {}, attempted methods [{}], no supported methods remain",
      user, attempted));
}

base::Error SFTPSession::startSFTP() {
  SocketWatch::Call call(*watch_);
  // Stored before sftp_init so that failure can read its status and the destructor frees it even
  // when the start fails.
  sftp_ = sftp_new(ssh_);
  if (!sftp_) return failure("start sftp");
  if (sftp_init(sftp_) != SSH_OK) return failure("start sftp");
  return {};
}

base::Result<std::vector<RemoteEntry>> SFTPSession::readDir(const std::string& path) {
  SocketWatch::Call call(*watch_);
  sftp_dir dir = sftp_opendir(sftp_, path.c_str());
  if (!dir) return base::fail(failure("open folder " + path));
  std::vector<RemoteEntry> entries;
  while (sftp_attributes a = sftp_readdir(sftp_, dir)) {
    entries.push_back({a->name ? a->name : "", a->type == SSH_FILEXFER_TYPE_DIRECTORY, a->size,
                       static_cast<std::int64_t>(a->mtime64 ? a->mtime64 : a->mtime)});
    sftp_attributes_free(a);
  }
  bool complete = sftp_dir_eof(dir) == 1;
  sftp_closedir(dir);
  if (!complete) return base::fail(failure("read folder " + path));
  return entries;
}

base::Error SFTPSession::Upload(const std::string& local, const std::string& remote) {
  // Opened before the remote file, so an unreadable local file does not leave an empty or
  // truncated one on the server.
  base::UniqueFd fd(::open(local.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return base::pathError("open", local, errno);
  RemoteFile file;
  {
    SocketWatch::Call call(*watch_);
    file.reset(sftp_open(sftp_, remote.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666));
  }
  if (!file) return failure("create " + remote);
  std::vector<char> buf(kWriteChunk);
  for (;;) {
    // A 300 KiB file goes out as 131072, 131072 and 45056 bytes; the read of 0 then ends the loop.
    ssize_t n = ::read(fd.get(), buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return base::pathError("read", local, errno);
    if (n == 0) break;
    SocketWatch::Call call(*watch_);
    if (sftp_write(file.get(), buf.data(), static_cast<size_t>(n)) != n) {
      return failure("write " + remote);
    }
  }
  SocketWatch::Call call(*watch_);
  // The server reports a failed write at the latest when the file is closed.
  if (sftp_close(file.release()) != SSH_NO_ERROR) return failure("close " + remote);
  return {};
}

base::Error SFTPSession::Download(const std::string& remote, base::AtomicFile& into,
                                  std::optional<std::uint64_t> expectedSize) {
  RemoteFile file;
  {
    SocketWatch::Call call(*watch_);
    file.reset(sftp_open(sftp_, remote.c_str(), O_RDONLY, 0));
  }
  if (!file) return failure("open " + remote);
  std::deque<int> pending;  // request ids, in file order
  auto request = [&] {
    int id = sftp_async_read_begin(file.get(), kReadChunk);
    if (id >= 0) pending.push_back(id);
    return id >= 0;
  };
  std::vector<char> buf(kReadChunk);
  bool ended = false;  // a short or empty answer marks the end of the file
  // No more reads than reach the end of a file of the expected size: once
  // libssh has answered one read with the end, it answers the later ones
  // at once without taking their answers off the session's queue, which
  // every later answer is looked up in. With sixteen reads for each small
  // file, a session became slower with every file it received.
  std::uint64_t first = kReadsInFlight;
  if (expectedSize) first = std::min(first, *expectedSize / kReadChunk + 1);
  {
    SocketWatch::Call call(*watch_);
    for (std::uint64_t i = 0; i < first; ++i) {
      if (!request()) return failure("read " + remote);
    }
  }
  while (!pending.empty()) {
    int id = pending.front();
    pending.pop_front();
    int n;
    {
      SocketWatch::Call call(*watch_);
      n = sftp_async_read(file.get(), buf.data(), kReadChunk, id);
    }
    if (n < 0) return failure("read " + remote);
    if (n == 0) {
      ended = true;
      continue;  // the answers still in flight are read and dropped
    }
    // Data after the end would leave a hole: the requests' offsets no longer fit.
    if (ended) return base::Error("sftp: read " + remote + ": short read before the end");
    if (auto err = into.write(std::string_view(buf.data(), static_cast<std::size_t>(n)))) {
      return err;
    }
    if (static_cast<std::uint32_t>(n) < kReadChunk) {
      ended = true;
    } else {
      // The file goes on: one read more in flight at each answer (up to the
      // full depth), for a file larger than expected.
      SocketWatch::Call call(*watch_);
      for (int i = 0; i < 2 && pending.size() < std::size_t(kReadsInFlight); ++i) {
        if (!request()) return failure("read " + remote);
      }
    }
  }
  return {};
}

base::Error SFTPSession::Remove(const std::string& path) {
  SocketWatch::Call call(*watch_);
  if (sftp_unlink(sftp_, path.c_str()) != SSH_OK) return failure("remove " + path);
  return {};
}

}  // namespace ftpmove
