// The FTP client against a scripted peer that sends what no sane server
// would: malformed and endless replies, garbage ports, absurd listings,
// silence. Each case must end in a clear error within the time limit.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <thread>

#include "ftp/ftp.h"
#include "net/stream.h"
#include "support/tempdir.h"

namespace ftp {
namespace {

using namespace std::chrono_literals;

int listenLoopback(int* port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 4) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    throw std::runtime_error("listen failed");
  }
  *port = ntohs(a.sin_port);
  return fd;
}

int acceptWithin(int listener, int ms) {
  pollfd p{listener, POLLIN, 0};
  if (poll(&p, 1, ms) != 1) return -1;
  return accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
}

/// One side of a scripted session, run on the peer's thread.
class Peer {
 public:
  explicit Peer(int fd) : fd_(fd) {}
  /// The next command line without CR LF; "" once the client has gone.
  std::string line() {
    std::string s;
    char c;
    while (recv(fd_, &c, 1, 0) == 1) {
      if (c == '\n') return s.substr(0, s.size() - (s.ends_with('\r') ? 1 : 0));
      s += c;
    }
    return "";
  }
  /// False once the client has gone.
  bool send(std::string_view s) const {
    while (!s.empty()) {
      ssize_t n = ::send(fd_, s.data(), s.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      s.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  /// Closes the connection at once.
  void hangUp() const { shutdown(fd_, SHUT_RDWR); }
  /// Reads the next command and answers it.
  void answer(std::string_view reply) {
    line();
    send(reply);
  }
  /// Greets, answers FEAT with 500, and logs the user in.
  void loginPlain() {
    send("220 ready\r\n");
    answer("500 no FEAT\r\n");
    answer("230 in\r\n");
    answer("200 binary\r\n");
  }
  /// Offers a passive port, then sends `data` over it after the client's
  /// command, answered with `final`.
  void transfer(const std::string& data, std::string_view final) {
    int port = 0;
    int listener = listenLoopback(&port);
    answer(fmtPasv(port));
    int conn = acceptWithin(listener, 5000);
    answer("150 here it comes\r\n");
    Peer(conn).send(data);
    close(conn);
    close(listener);
    send(final);
  }

 private:
  static std::string fmtPasv(int port) {
    return "227 Entering Passive Mode (127,0,0,1," + std::to_string(port / 256) + "," +
           std::to_string(port % 256) + ")\r\n";
  }
  int fd_;
};

/// Listens on loopback and runs `script` on the first connection.
class ScriptedServer {
 public:
  explicit ScriptedServer(std::function<void(Peer&)> script) {
    listener_ = listenLoopback(&port_);
    thread_ = std::thread([this, script = std::move(script)] {
      int fd = acceptWithin(listener_, 10000);
      if (fd < 0) return;
      Peer p(fd);
      script(p);
      // Linger until the client closes, so it sees what was sent.
      char c;
      while (recv(fd, &c, 1, 0) > 0) {
      }
      close(fd);
    });
  }
  ~ScriptedServer() {
    thread_.join();
    close(listener_);
  }
  std::string addr() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
};

base::Result<std::unique_ptr<ServerConn>> dial(const ScriptedServer& s) {
  return ServerConn::DialTimeout(s.addr(), 5s, false, {}, 2s);
}

TEST(BadPeer, GreetingsThatEndTheConnect) {
  struct Case {
    std::string name;
    std::function<void(Peer&)> script;
    std::string err;
  } cases[] = {
      {"not a reply", [](Peer& p) { p.send("hello\r\n"); }, "ftp: malformed reply"},
      {"busy", [](Peer& p) { p.send("421-busy\r\n421 try later\r\n"); }, "421 busy\ntry later"},
      {"hang-up", [](Peer& p) { p.hangUp(); }, "ftp: connection closed by server"},
      {"megabytes of reply lines",
       [](Peer& p) {
         p.send("220-welcome\r\n");
         std::string lines;
         for (int i = 0; i < 1000; ++i) lines += std::string(99, 'x') + "\n";
         for (int i = 0; i < 30; ++i) p.send(lines);
       },
       "ftp: reply too long"},
      {"a line without end",
       [](Peer& p) {
         std::string chunk(1 << 16, 'x');
         p.send("220 ");
         for (int i = 0; i < 40; ++i) p.send(chunk);
       },
       "ftp: reply too long"},
      {"silence after the greeting", [](Peer& p) { p.send("220 ready\r\n"); }, "i/o timeout"},
  };
  for (const auto& c : cases) {
    ScriptedServer server(c.script);
    auto start = std::chrono::steady_clock::now();
    auto conn = dial(server);
    ASSERT_FALSE(conn) << c.name;
    EXPECT_NE(conn.error().text().find(c.err), std::string::npos)
        << c.name << ": " << conn.error().text();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 4s) << c.name;
  }
}

TEST(BadPeer, LoginRepliesOutsideTheProtocol) {
  ScriptedServer server([](Peer& p) {
    p.send("220 ready\r\n");
    p.answer("500 no FEAT\r\n");
    p.answer("530 Not allowed here\r\n");
  });
  auto c = dial(server);
  ASSERT_TRUE(c) << c.error().text();
  EXPECT_EQ((*c)->Login("user", "pw").text(), "Not allowed here");
}

TEST(BadPeer, GarbagePortsFailTheTransfer) {
  ScriptedServer server([](Peer& p) {
    p.loginPlain();
    p.answer("229 Extended Passive Mode (||12|)\r\n");  // garbage: falls back to PASV
    p.answer("227 Entering Passive Mode 127,0,0,1,4,1\r\n");
  });
  auto c = dial(server);
  ASSERT_TRUE(c) << c.error().text();
  ASSERT_FALSE((*c)->Login("user", "pw"));
  auto list = (*c)->List(".");
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error().text(), "Invalid PASV response format");
  EXPECT_TRUE((*c)->DisableEPSV);
}

TEST(BadPeer, AbsurdListingLinesAreSkippedAndOverlongOnesFail) {
  std::string listing = "type=file;size=3; good.txt\r\n";
  listing += std::string("\x01\x02\xff garbage\r\n") + "type=file;modify=99999999999999; bad\r\n";
  listing += ";;;;;;\r\n \r\n\r\ntype=file; last without end";
  ScriptedServer server([&](Peer& p) {
    p.send("220 ready\r\n");
    p.answer("211-Features\r\n MLST type*;size*;\r\n211 End\r\n");
    p.answer("230 in\r\n");
    p.answer("200 binary\r\n");
    p.transfer(listing, "226 done\r\n");
    p.transfer(std::string(70000, 'y') + "\r\n", "226 done\r\n");
    p.transfer("type=file;size=3; cut.txt\r\n", "426 Connection closed; transfer aborted.\r\n");
  });
  auto c = dial(server);
  ASSERT_TRUE(c) << c.error().text();
  ASSERT_FALSE((*c)->Login("user", "pw"));
  (*c)->DisableEPSV = true;
  auto list = (*c)->List(".");
  ASSERT_TRUE(list) << list.error().text();
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].Name, "good.txt");
  EXPECT_EQ((*list)[1].Name, "last without end");

  auto overlong = (*c)->List(".");
  ASSERT_FALSE(overlong);
  EXPECT_EQ(overlong.error().text(), "ftp: listing line too long");

  auto cut = (*c)->List(".");
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().text(), "426 Connection closed; transfer aborted.");
}

// A server that trickles keeps every single read within the time limit; a
// command, a listing and a transfer each have a limit of their own as a
// whole, so it cannot hold the session for long. (The client's limit is 1 s.)
TEST(BadPeer, TricklesEndWithinTheTimeLimit) {
  // Sends `first`, then `line` every 200 ms until the client goes.
  auto trickle = [](Peer& p, const std::string& first, const std::string& line) {
    p.send(first);
    for (int i = 0; i < 50; ++i) {
      std::this_thread::sleep_for(200ms);
      if (!p.send(line)) return;
    }
  };
  struct Case {
    std::string name;
    std::function<void(Peer&)> script;
    std::function<base::Error(ServerConn&)> op;
    std::string err;
  } cases[] = {
      {"a reply a line at a time",
       [&](Peer& p) {
         p.loginPlain();
         p.line();
         trickle(p, "250-changing\r\n", "250-still changing\r\n");
       },
       [](ServerConn& c) { return c.ChangeDir("in"); },
       "ftp: no complete reply within 1 s: i/o timeout"},
      {"a download a few bytes at a time",
       [&](Peer& p) {
         p.loginPlain();
         int port = 0;
         int listener = listenLoopback(&port);
         p.answer("227 Entering Passive Mode (127,0,0,1," + std::to_string(port / 256) + "," +
                  std::to_string(port % 256) + ")\r\n");
         int conn = acceptWithin(listener, 5000);
         p.answer("150 here it comes\r\n");
         Peer data(conn);
         trickle(data, "ISA", "*00*");
         close(conn);
         close(listener);
       },
       [](ServerConn& c) {
         testsupport::TempDir dir;
         return c.Download(dir / "in.x12", "in.x12");
       },
       "ftp: transfer stalled: fewer than 1024 bytes in 1 s: i/o timeout"},
      {"a listing a line at a time",
       [&](Peer& p) {
         p.loginPlain();
         int port = 0;
         int listener = listenLoopback(&port);
         p.answer("227 Entering Passive Mode (127,0,0,1," + std::to_string(port / 256) + "," +
                  std::to_string(port % 256) + ")\r\n");
         int conn = acceptWithin(listener, 5000);
         p.answer("150 here it comes\r\n");
         // Enough each time to count as progress, never the end.
         Peer data(conn);
         std::string lines;
         for (int i = 0; i < 40; ++i) lines += "-rw-r--r-- 1 u g 1 Jul  4 15:25 f.x12\r\n";
         trickle(data, lines, lines);
         close(conn);
         close(listener);
       },
       [](ServerConn& c) {
         auto listed = c.List(".");
         return listed ? base::Error() : listed.error();
       },
       "ftp: listing not complete within 5 times 1 s: i/o timeout"},
  };
  for (auto& c : cases) {
    ScriptedServer server(c.script);
    auto conn = ServerConn::DialTimeout(server.addr(), 5s, false, {}, 1s);
    ASSERT_TRUE(conn) << c.name << ": " << conn.error().text();
    ASSERT_FALSE((*conn)->Login("user", "pw")) << c.name;
    (*conn)->DisableEPSV = true;
    auto start = std::chrono::steady_clock::now();
    base::Error err = c.op(**conn);
    EXPECT_EQ(err.text(), c.err) << c.name;
    EXPECT_TRUE(err.is(net::ErrTimeout)) << c.name;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 7s) << c.name;
    base::ignoreError((*conn)->Quit(), "the case is judged; the session only ends");
  }
}

// A listing is held in memory: past 64 MiB it fails, however it comes.
TEST(BadPeer, AListingHasABoundInBytes) {
  ScriptedServer server([](Peer& p) {
    p.loginPlain();
    std::string listing;
    std::string line = std::string(1000, 'x') + "\r\n";  // no parser takes it: nothing is kept
    for (int i = 0; i < 70 * 1024; ++i) listing += line;
    p.transfer(listing, "226 done\r\n");
  });
  auto c = dial(server);
  ASSERT_TRUE(c) << c.error().text();
  ASSERT_FALSE((*c)->Login("user", "pw"));
  (*c)->DisableEPSV = true;
  auto list = (*c)->List(".");
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error().text(), "ftp: listing longer than 64 MiB");
}

}  // namespace
}  // namespace ftp
