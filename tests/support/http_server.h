/*
 * Binds a listening socket in the constructor, then lets one background thread accept connections,
 * parse each request and call the handler. The handler runs on that thread, so whatever it shares
 * with the test needs its own synchronisation. The stop flag and the request count are atomic
 * because both threads touch them.
 */
#pragma once

// A small HTTP/1.1 server on 127.0.0.1 for the AS2 tests: it takes a POST
// with a Content-Length body into a file and answers what its handler says,
// one connection at a time, closing each after the reply.

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

#include "as2/receiver.h"
#include "support/tempdir.h"

namespace testsupport {

class HttpServer {
 public:
  using Handler = std::function<as2::Reply(const as2::Headers&, const std::string& bodyPath)>;

  explicit HttpServer(Handler handler) : handler_(std::move(handler)) {
    // Port 0 in the zeroed address lets the kernel pick a free port, which getsockname reads back.
    // The thread starts last, once fd_ and port_ are set.
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(fd_, 16) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
      throw std::runtime_error("cannot listen on loopback");
    }
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  // Joins before closing, so the loop never polls a closed descriptor; a request in progress is
  // finished first.
  ~HttpServer() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  int port() const { return port_; }
  std::string url(const std::string& path = "/as2") const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  int requests() const { return requests_; }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      // The 100 ms timeout lets an idle loop notice stop_ without a new connection to wake it.
      if (::poll(&p, 1, 100) <= 0) continue;
      int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      handle(c);
      ::close(c);
    }
  }

  void handle(int c) {
    std::string head;
    char ch;
    // Reading one byte at a time stops exactly after the blank line, so the body is still unread
    // in the socket.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
      if (::read(c, &ch, 1) != 1) return;
      head += ch;
    }
    as2::Headers headers;
    // Skips the request line: for "POST /as2 HTTP/1.1" the break is at 18, so the headers start at
    // 20.
    std::size_t pos = head.find("\r\n") + 2;
    long long length = -1;
    while (pos < head.size()) {
      std::size_t end = head.find("\r\n", pos);
      if (end == pos) break;
      std::string line = head.substr(pos, end - pos);
      std::size_t colon = line.find(':');
      std::string value = line.substr(colon + 1);
      value.erase(0, value.find_first_not_of(' '));
      headers.add(line.substr(0, colon), value);
      pos = end + 2;
    }
    if (const std::string* cl = headers.find("Content-Length")) length = std::stoll(*cl);
    // Each request overwrites this same file, so a handler must read or copy it before returning.
    std::string bodyPath = dir_ / "body";
    {
      std::ofstream body(bodyPath, std::ios::binary | std::ios::trunc);
      char buf[65536];
      // Without a Content-Length, length stays -1: nothing is read and the reply is 411, without
      // calling the handler.
      for (long long left = length; left > 0;) {
        ssize_t n = ::read(c, buf, static_cast<std::size_t>(std::min<long long>(left, sizeof buf)));
        if (n <= 0) break;
        body.write(buf, n);
        left -= n;
      }
    }
    // Counted before the reply goes out, so a client holding its answer finds its request
    // included, 411 replies too.
    ++requests_;
    as2::Reply reply =
        length < 0 ? as2::Reply{411, {}, "length required\n"} : handler_(headers, bodyPath);
    std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " Reply\r\n" +
                      "Content-Length: " + std::to_string(reply.body.size()) + "\r\n" +
                      "Connection: close\r\n" + reply.headers.serialize() + "\r\n" + reply.body;
    // write may take only part of the reply, so the loop resumes at the first unsent byte.
    for (std::size_t done = 0; done < out.size();) {
      ssize_t n = ::write(c, out.data() + done, out.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
  }

  Handler handler_;
  TempDir dir_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> requests_{0};
  std::thread thread_;
};

/// A port on 127.0.0.1 that nothing listens on a moment later.
inline int freeLoopbackPortForTest() {
  // The port number must be read while the socket is still bound; closing it then frees the port.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), len);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

}  // namespace testsupport
