/*
 * Checks line reading, deadlines, cancellation and writing on a connection whose other end the
 * test holds, and the errors of dialing. A socket pair stands in for the network, so the test
 * decides exactly which bytes arrive and when the peer closes. The dial tests use only loopback
 * names and addresses.
 */
#include "net/lineconn.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "base/fd.h"
#include "net/tcp.h"

namespace net {
namespace {

using namespace std::chrono_literals;

// A LineConn over one end of a socket pair; the test writes to the other end.
struct Pair {
  // Owned by Pair and closed by its destructor; a test that closes it early must set it to -1.
  int peer = -1;
  std::unique_ptr<LineConn> conn;

  explicit Pair(std::size_t maxLine = 64 * 1024) {
    int fds[2];
    // Both ends are non-blocking, so a read with no data returns at once instead of holding the
    // thread in the kernel past its deadline.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) != 0) {
      throw std::runtime_error("socketpair");
    }
    peer = fds[1];
    // The stream takes ownership of the first descriptor. The name "pair" turns up in the expected
    // error texts, as in "read tcp pair: i/o timeout".
    conn = std::make_unique<LineConn>(std::make_unique<TcpStream>(base::UniqueFd(fds[0]), "pair"),
                                      maxLine);
  }
  ~Pair() { close(peer); }
  void send(std::string_view s) const {
    ASSERT_EQ(write(peer, s.data(), s.size()), ssize_t(s.size()));
  }
};

// Long enough not to matter when things work, yet it turns a hang into a failure.
Deadline soon() { return Deadline::in(base::Context::background(), 5s); }

TEST(LineConn, SplitsLinesEndedByCRLFOrLF) {
  Pair p;
  // Covers both line ends, a lone CR that stays part of the line, an empty line, and a tail
  // without a line end.
  p.send("first\r\nsecond\nthird has \r inside\r\n\r\nlast");
  for (const char* want : {"first", "second", "third has \r inside", ""}) {
    auto line = p.conn->readLine(soon());
    ASSERT_TRUE(line) << line.error().text();
    EXPECT_EQ(*line, want);
  }
  // The unterminated tail is not a line; the peer closing then is EOF.
  shutdown(p.peer, SHUT_WR);
  auto tail = p.conn->readLine(soon());
  ASSERT_FALSE(tail);
  EXPECT_TRUE(tail.error().is(base::ErrEndOfInput));
}

TEST(LineConn, LineArrivingInPiecesIsJoined) {
  Pair p;
  std::thread writer([&] {
    // The last cut falls between CR and LF, so the reader must not take the CR for text when the
    // LF is late. The pauses let the pieces arrive apart.
    for (std::string_view part : {"25", "0-a", "bc\r", "\n"}) {
      p.send(part);
      std::this_thread::sleep_for(10ms);
    }
  });
  auto line = p.conn->readLine(soon());
  // Join before the assertions: a fatal one returns from the test, and destroying a thread that is
  // still joinable ends the program.
  writer.join();
  ASSERT_TRUE(line) << line.error().text();
  EXPECT_EQ(*line, "250-abc");
}

TEST(LineConn, RawReadReturnsBufferedBytesFirst) {
  Pair p;
  p.send("head\r\nbody bytes");
  ASSERT_TRUE(p.conn->readLine(soon()));
  char buf[64];
  // Both parts were sent in one write, so `readLine` may already have taken the body from the
  // socket; a read that went straight to the socket would then miss it.
  auto n = p.conn->Read(buf, soon());
  ASSERT_TRUE(n);
  EXPECT_EQ(std::string(buf, *n), "body bytes");
}

TEST(LineConn, OverlongLineIsRefused) {
  // A limit of 16 against a line of 100 characters.
  Pair p(16);
  p.send(std::string(100, 'x') + "\r\n");
  auto line = p.conn->readLine(soon());
  ASSERT_FALSE(line);
  EXPECT_TRUE(line.error().is(ErrLineTooLong));
}

TEST(LineConn, SilentPeerEndsAtTheDeadline) {
  Pair p;
  auto start = std::chrono::steady_clock::now();
  auto line = p.conn->readLine(Deadline::in(base::Context::background(), 200ms));
  ASSERT_FALSE(line);
  EXPECT_TRUE(line.error().is(ErrTimeout));
  EXPECT_EQ(line.error().text(), "read tcp pair: i/o timeout");
  // Shows that the read waited the full time and did not fail early.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);
}

TEST(LineConn, CancellationWakesAWaitingRead) {
  Pair p;
  base::CancelSource cancel;
  std::thread stopper([&] {
    std::this_thread::sleep_for(100ms);
    cancel.cancel();
  });
  auto start = std::chrono::steady_clock::now();
  // The deadline is 60 seconds away and the cancel comes after 100 ms, so returning within 5
  // seconds can only be due to the cancel.
  auto line = p.conn->readLine(Deadline::in(cancel.context(), 60s));
  stopper.join();
  ASSERT_FALSE(line);
  EXPECT_TRUE(line.error().is(base::ContextCanceled));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST(LineConn, AlreadyCanceledContextFailsAtOnce) {
  Pair p;
  base::CancelSource cancel;
  cancel.cancel();
  auto line = p.conn->readLine(Deadline::in(cancel.context(), 60s));
  ASSERT_FALSE(line);
  EXPECT_TRUE(line.error().is(base::ContextCanceled));
}

TEST(LineConn, StartTLSRefusesBytesSentAheadOfTheHandshake) {
  Pair p;
  // The second line arrives before any handshake, in plain text. Carried over, it would be read as
  // if it had come through the encrypted connection.
  p.send("220 go ahead\r\ninjected\r\n");
  ASSERT_TRUE(p.conn->readLine(soon()));
  base::Error err = p.conn->startTLS("localhost", soon());
  EXPECT_EQ(err.text(), "tls: peer sent data before the handshake");
  EXPECT_FALSE(p.conn->isTLS());
}

TEST(LineConn, WriteToAClosedPeerFailsWithoutSignal) {
  Pair p;
  close(p.peer);
  // Keeps the destructor from closing the same number again, which could by then belong to another
  // descriptor.
  p.peer = -1;
  base::Error err;
  // The first write may still land in the socket buffer.
  for (int i = 0; i < 3 && !err; ++i) err = p.conn->Write("QUIT\r\n", soon());
  // An unhandled SIGPIPE would end the whole test program, so getting this far is part of the
  // check.
  EXPECT_EQ(err.text(), "write tcp pair: Broken pipe");
}

TEST(Dial, RefusedConnectionNamesTheAddress) {
  // Bind a port and close it again so that nothing listens there.
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port is still 0 from the initialization, so the system picks a free one, which
  // `getsockname` then reads back.
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  close(s);
  std::string addr = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
  auto conn = dial(addr, soon());
  ASSERT_FALSE(conn);
  EXPECT_EQ(conn.error().text(), "dial tcp " + addr + ": Connection refused");
}

TEST(Dial, AddressErrors) {
  // The first address fails while being split, before any lookup, so its text has no address after
  // "dial tcp". The second splits well and fails in the lookup, because "notaport" is neither a
  // number nor a known service.
  struct Case {
    std::string addr, err;
  } cases[] = {
      {"localhost", "dial tcp: address localhost: missing port in address"},
      {"127.0.0.1:notaport",
       "dial tcp 127.0.0.1:notaport: lookup 127.0.0.1: Servname not supported for ai_socktype"},
  };
  for (const auto& c : cases) {
    auto conn = dial(c.addr, soon());
    ASSERT_FALSE(conn) << c.addr;
    EXPECT_EQ(conn.error().text(), c.err);
  }
}

}  // namespace
}  // namespace net
