#pragma once

// Real ODBC peers for tests: a driver configuration of the test's own (the
// SQLite and PostgreSQL drivers, the driver manager's pool on), a PostgreSQL
// server run as a user process on a free loopback port, and a TCP relay in
// front of it that can cut connections like a failing network. Failures
// throw, so a test without its peer fails loudly.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "childprocess.h"
#include "tempdir.h"

namespace testsupport {

/// Driver names in the test configuration.
inline constexpr const char* kSqliteDriver = "SQLite3";
inline constexpr const char* kPostgresDriver = "PostgreSQL";

/// Points the driver manager at an odbcinst.ini of this process's own, with
/// pooling on and the two test drivers; call before the first ODBC use.
inline void useTestOdbcConfig() {
  static TempDir dir;
  static const bool done = [] {
    writeFile(dir / "odbcinst.ini", std::string("[ODBC]\nPooling=Yes\n\n[") + kSqliteDriver +
                                        "]\nDriver=libsqlite3odbc.so\n\n[" + kPostgresDriver +
                                        "]\nDriver=psqlodbcw.so\n");
    writeFile(dir / "odbc.ini", "");
    ::setenv("ODBCSYSINI", dir.str().c_str(), 1);
    ::setenv("ODBCINSTINI", "odbcinst.ini", 1);
    ::setenv("ODBCINI", (dir / "odbc.ini").c_str(), 1);
    return true;
  }();
  (void)done;
}

/// A connection string for the SQLite database file `path`.
inline std::string sqliteConn(const std::string& path) {
  return std::string("DRIVER={") + kSqliteDriver + "};Database=" + path;
}

/// Runs a shell command; throws when it fails.
inline void mustRun(const std::string& cmd) {
  if (std::system(cmd.c_str()) != 0) throw std::runtime_error("command failed: " + cmd);
}

/// A PostgreSQL server in a fresh data folder, on a free loopback port with
/// password login; stopped and removed when destroyed. As root it runs as
/// the user nobody, since PostgreSQL refuses to run as root.
class PgServer {
 public:
  static constexpr const char* kUser = "vemo";
  static constexpr const char* kPassword = "pg-test-Secret7";

  PgServer() {
    bin_ = binDir();
    if (::geteuid() == 0) {
      std::filesystem::permissions(dir_.path(), std::filesystem::perms::all);
      runAs_ = "setpriv --reuid=nobody --regid=nogroup --clear-groups ";
    }
    writeFile(dir_ / "pw", kPassword);
    mustRun(runAs_ + bin_ + "/initdb -D " + (dir_ / "data") + " -U " + kUser +
            " --pwfile=" + (dir_ / "pw") +
            " --auth-local=trust --auth-host=scram-sha-256 -E UTF8 --locale=C.UTF-8 --no-sync"
            " >" +
            (dir_ / "initdb.log") + " 2>&1");
    port_ = freeLoopbackPort();
    start();
    // Should the test process die before stopping the server, a watcher
    // stops it and removes its folder.
    mustRun("setsid sh -c 'while kill -0 " + std::to_string(::getpid()) +
            " 2>/dev/null; do sleep 1; done; " + runAs_ + bin_ + "/pg_ctl -D " + (dir_ / "data") +
            " -m immediate stop; rm -rf " + dir_.str() + "' </dev/null >/dev/null 2>&1 &");
  }
  ~PgServer() {
    try {
      stop();
    } catch (...) {
    }
  }
  PgServer(const PgServer&) = delete;
  PgServer& operator=(const PgServer&) = delete;

  int port() const { return port_; }
  /// A connection string for the database `db` through the PostgreSQL driver.
  std::string conn(const std::string& db = "postgres", int port = 0) const {
    return std::string("DRIVER={") + kPostgresDriver +
           "};Server=127.0.0.1;Port=" + std::to_string(port ? port : port_) + ";Database=" + db +
           ";UID=" + kUser + ";PWD=" + kPassword;
  }
  /// Runs SQL through psql; throws when it fails.
  void psql(const std::string& sql) const {
    writeFile(dir_ / "cmd.sql", sql);
    mustRun("PGPASSWORD=" + std::string(kPassword) + " " + bin_ +
            "/psql -q -X -v ON_ERROR_STOP=1 -h 127.0.0.1 -p " + std::to_string(port_) + " -U " +
            kUser + " -d postgres -f " + (dir_ / "cmd.sql") + " >/dev/null");
  }
  void start() {
    mustRun(runAs_ + bin_ + "/pg_ctl -D " + (dir_ / "data") + " -l " + (dir_ / "server.log") +
            " -w -s -o \"-p " + std::to_string(port_) + " -k " + dir_.str() +
            " -c listen_addresses=127.0.0.1 -c fsync=off\" start");
    running_ = true;
  }
  void stop() {
    if (!running_) return;
    running_ = false;
    const std::string ctl = runAs_ + bin_ + "/pg_ctl -D " + (dir_ / "data") + " -s -t 20 ";
    if (std::system((ctl + "-m fast stop").c_str()) != 0) mustRun(ctl + "-m immediate stop");
  }

 private:
  static std::string binDir() {
    std::string best;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/usr/lib/postgresql", ec)) {
      if (std::filesystem::exists(e.path() / "bin" / "pg_ctl")) {
        std::string candidate = (e.path() / "bin").string();
        if (candidate > best) best = candidate;
      }
    }
    if (best.empty())
      throw std::runtime_error("PostgreSQL server not installed (/usr/lib/postgresql)");
    return best;
  }

  TempDir dir_;
  std::string bin_, runAs_;
  int port_ = 0;
  bool running_ = false;
};

/// A TCP relay on a free loopback port to `targetPort`. It cuts a connection
/// (closes both sides without a word) when the client sends `marker`, for the
/// first `cuts` such sends, or every open connection on `cutAll`.
class CutProxy {
 public:
  CutProxy(int targetPort, std::string marker, int cuts)
      : target_(targetPort), marker_(std::move(marker)), cutsLeft_(cuts) {
    listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a = loopback(0);
    socklen_t len = sizeof a;
    if (::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(listen_, 16) != 0 ||
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
      throw std::runtime_error("proxy: cannot listen");
    }
    port_ = ntohs(a.sin_port);
    acceptor_ = std::thread([this] { acceptLoop(); });
  }
  ~CutProxy() {
    stopping_ = true;
    ::shutdown(listen_, SHUT_RDWR);
    acceptor_.join();
    cutAll();
    for (auto& t : relays_) t.join();
    ::close(listen_);
  }
  CutProxy(const CutProxy&) = delete;
  CutProxy& operator=(const CutProxy&) = delete;

  int port() const { return port_; }
  /// Connections cut so far.
  int cuts() const { return cuts_; }
  /// Cuts every open connection now.
  void cutAll() {
    std::lock_guard lock(mu_);
    for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
  }

 private:
  static sockaddr_in loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    return a;
  }
  void acceptLoop() {
    for (;;) {
      int client = ::accept(listen_, nullptr, nullptr);
      if (client < 0 || stopping_) {
        if (client >= 0) ::close(client);
        return;
      }
      int server = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a = loopback(target_);
      if (::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(client);
        ::close(server);
        continue;
      }
      std::lock_guard lock(mu_);
      open_.push_back(client);
      open_.push_back(server);
      relays_.emplace_back([this, client, server] { relay(client, server); });
    }
  }
  // Copies both ways until either side closes or the marker asks for a cut.
  void relay(int client, int server) {
    char buf[65536];
    pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
    for (;;) {
      if (::poll(fds, 2, -1) < 0) break;
      bool done = false;
      for (int i = 0; i < 2 && !done; ++i) {
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
        if (n <= 0) {
          done = true;
          break;
        }
        if (i == 0 && std::string_view(buf, n).find(marker_) != std::string_view::npos &&
            cutsLeft_.fetch_sub(1) > 0) {
          ++cuts_;
          done = true;
          break;
        }
        if (::write(fds[1 - i].fd, buf, n) != n) done = true;
      }
      if (done) break;
    }
    std::lock_guard lock(mu_);
    std::erase(open_, client);
    std::erase(open_, server);
    ::close(client);
    ::close(server);
  }

  int target_;
  std::string marker_;
  std::atomic<int> cutsLeft_;
  std::atomic<int> cuts_{0};
  std::atomic<bool> stopping_{false};
  int listen_ = -1;
  int port_ = 0;
  std::thread acceptor_;
  std::mutex mu_;
  std::vector<int> open_;
  std::vector<std::thread> relays_;
};

}  // namespace testsupport
