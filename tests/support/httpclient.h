#pragma once

// A small HTTP/1.1 client over plain sockets for tests: whole requests,
// raw bytes for malformed ones, and a reader of streamed (chunked) bodies.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

struct HttpReply {
  int status = 0;  ///< 0 when no response came
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  std::string header(std::string name) const {
    auto lower = [](std::string s) {
      std::transform(s.begin(), s.end(), s.begin(),
                     [](unsigned char c) { return std::tolower(c); });
      return s;
    };
    for (const auto& [n, v] : headers) {
      if (lower(n) == lower(name)) return v;
    }
    return {};
  }
};

/// A connected socket to host:port (IPv4 or IPv6 literal); -1 on failure.
inline int httpConnect(std::uint16_t port, const std::string& host = "127.0.0.1") {
  sockaddr_storage ss{};
  socklen_t len;
  int family;
  if (host.find(':') != std::string::npos) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
    a->sin6_family = family = AF_INET6;
    a->sin6_port = htons(port);
    if (::inet_pton(AF_INET6, host.c_str(), &a->sin6_addr) != 1) return -1;
    len = sizeof *a;
  } else {
    auto* a = reinterpret_cast<sockaddr_in*>(&ss);
    a->sin_family = family = AF_INET;
    a->sin_port = htons(port);
    if (::inet_pton(AF_INET, host.c_str(), &a->sin_addr) != 1) return -1;
    len = sizeof *a;
  }
  int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&ss), len) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

/// Sends everything; false when the peer is gone.
inline bool sendAll(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

/// Reads what arrives until the peer closes or `wait` passes; `closed` tells which.
inline std::string readUntilClosed(int fd, std::chrono::milliseconds wait, bool* closed = nullptr) {
  std::string got;
  auto deadline = std::chrono::steady_clock::now() + wait;
  if (closed) *closed = false;
  while (true) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return got;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return got;
    char buf[16384];
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) {
      if (closed) *closed = true;
      return got;
    }
    got.append(buf, static_cast<std::size_t>(n));
  }
}

/// Decodes a chunked body from `text`; nullopt while incomplete.
inline std::optional<std::string> dechunk(std::string_view text, bool* finished = nullptr) {
  std::string out;
  if (finished) *finished = false;
  while (true) {
    std::size_t eol = text.find("\r\n");
    if (eol == std::string_view::npos) return out;
    std::size_t size = std::stoul(std::string(text.substr(0, eol)), nullptr, 16);
    if (size == 0) {
      if (finished) *finished = true;
      return out;
    }
    if (text.size() < eol + 2 + size + 2) return out;
    out.append(text.substr(eol + 2, size));
    text.remove_prefix(eol + 2 + size + 2);
  }
}

/// Parses a response's head and body (Content-Length, chunked, or up to the end).
inline HttpReply parseReply(const std::string& text) {
  HttpReply r;
  std::size_t headEnd = text.find("\r\n\r\n");
  if (text.rfind("HTTP/1.", 0) != 0 || headEnd == std::string::npos) return r;
  r.status = std::stoi(text.substr(9, 3));
  std::size_t at = text.find("\r\n") + 2;
  while (at < headEnd) {
    std::size_t eol = text.find("\r\n", at);
    std::string line = text.substr(at, eol - at);
    std::size_t colon = line.find(':');
    std::string value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(' '));
    r.headers.emplace_back(line.substr(0, colon), value);
    at = eol + 2;
  }
  std::string rest = text.substr(headEnd + 4);
  if (r.header("Transfer-Encoding") == "chunked") {
    r.body = dechunk(rest).value_or("");
  } else if (!r.header("Content-Length").empty()) {
    r.body = rest.substr(0, std::stoul(r.header("Content-Length")));
  } else {
    r.body = rest;
  }
  return r;
}

/// Sends raw bytes on a fresh connection and returns all that comes back
/// until the server closes (or `wait` passes).
inline std::string rawExchange(std::uint16_t port, const std::string& raw,
                               std::chrono::milliseconds wait = std::chrono::seconds(10),
                               bool* closed = nullptr) {
  int fd = httpConnect(port);
  if (fd < 0) return {};
  sendAll(fd, raw);
  std::string got = readUntilClosed(fd, wait, closed);
  ::close(fd);
  return got;
}

/// One request on a fresh connection that the request closes.
inline HttpReply httpRequest(std::uint16_t port, const std::string& method,
                             const std::string& target,
                             const std::vector<std::pair<std::string, std::string>>& headers = {},
                             const std::string& body = {}, const std::string& host = "127.0.0.1") {
  std::string raw =
      method + " " + target + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n";
  for (const auto& [n, v] : headers) raw += n + ": " + v + "\r\n";
  if (!body.empty() || method == "POST")
    raw += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  raw += "\r\n" + body;
  int fd = httpConnect(port, host);
  if (fd < 0) return {};
  sendAll(fd, raw);
  // Up to the end of the response, also from a server that keeps the
  // connection open.
  std::string got;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    bool closed = false;
    got += readUntilClosed(fd, std::chrono::milliseconds(50), &closed);
    if (closed) break;
    std::size_t headEnd = got.find("\r\n\r\n");
    if (headEnd == std::string::npos) continue;
    HttpReply head = parseReply(got.substr(0, headEnd + 4));
    std::string length = head.header("Content-Length");
    if (!length.empty() && got.size() >= headEnd + 4 + std::stoul(length)) break;
    bool finished = false;
    if (head.header("Transfer-Encoding") == "chunked") {
      dechunk(std::string_view(got).substr(headEnd + 4), &finished);
      if (finished) break;
    }
  }
  ::close(fd);
  return parseReply(got);
}

/// A streamed response read as it comes: the request is sent, the head
/// read, and `waitFor` gathers the decoded body until a text appears.
class StreamReader {
 public:
  StreamReader(std::uint16_t port, const std::string& target,
               const std::vector<std::pair<std::string, std::string>>& headers = {}) {
    fd_ = httpConnect(port);
    std::string raw = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (const auto& [n, v] : headers) raw += n + ": " + v + "\r\n";
    if (fd_ >= 0) sendAll(fd_, raw + "\r\n");
  }
  ~StreamReader() {
    if (fd_ >= 0) ::close(fd_);
  }
  StreamReader(const StreamReader&) = delete;
  StreamReader& operator=(const StreamReader&) = delete;

  /// The status line and headers, once read.
  HttpReply head(std::chrono::milliseconds wait = std::chrono::seconds(10)) {
    fill(wait, [&] { return raw_.find("\r\n\r\n") != std::string::npos; });
    return parseReply(raw_.substr(0, raw_.find("\r\n\r\n") + 4));
  }

  /// The decoded body so far, after waiting until it holds `text`.
  std::string waitFor(const std::string& text,
                      std::chrono::milliseconds wait = std::chrono::seconds(10)) {
    fill(wait, [&] { return body().find(text) != std::string::npos; });
    return body();
  }

  /// True when the server ended the stream (last chunk or closed).
  bool ended(std::chrono::milliseconds wait) {
    fill(wait, [&] { return closed_ || finished(); });
    return closed_ || finished();
  }

  void disconnect() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  /// The connection's socket, for a caller that waits on many readers in
  /// one poll(); -1 once disconnected.
  int socket() const { return fd_; }

  /// Takes what has arrived without waiting; false once the server closed.
  bool take() {
    char buf[16384];
    while (fd_ >= 0 && !closed_) {
      ssize_t n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      if (n <= 0) {
        closed_ = true;
        break;
      }
      raw_.append(buf, static_cast<std::size_t>(n));
    }
    return !closed_;
  }

 private:
  std::string body() const {
    std::size_t headEnd = raw_.find("\r\n\r\n");
    if (headEnd == std::string::npos) return {};
    return dechunk(std::string_view(raw_).substr(headEnd + 4)).value_or("");
  }
  bool finished() const {
    std::size_t headEnd = raw_.find("\r\n\r\n");
    bool done = false;
    if (headEnd != std::string::npos) dechunk(std::string_view(raw_).substr(headEnd + 4), &done);
    return done;
  }
  template <class Done>
  void fill(std::chrono::milliseconds wait, Done done) {
    auto deadline = std::chrono::steady_clock::now() + wait;
    while (!done() && !closed_ && fd_ >= 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return;
      char buf[16384];
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) {
        closed_ = true;
        return;
      }
      raw_.append(buf, static_cast<std::size_t>(n));
    }
  }

  int fd_ = -1;
  std::string raw_;
  bool closed_ = false;
};

}  // namespace testsupport
