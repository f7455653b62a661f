#pragma once

// httpd: an HTTP/1.1 server for the program's own endpoints. It listens on
// one address (plain or TLS), reads requests within limits, routes them by
// method and path to handlers that run on worker threads, and sends plain
// or streamed responses (Server, Router, Request, Response, StreamSink). It
// knows nothing of jobs, the console or AS2, which are its handlers; a
// process may run several servers. The network code lives in server.cpp;
// this header stays free of the libraries under it.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace httpd {

/// One header line as received or to be sent.
struct Header {
  std::string name;
  std::string value;
};
using Headers = std::vector<Header>;

/// The value of the first header named `name` (any case), or empty.
std::string_view findHeader(const Headers& headers, std::string_view name);

/// A request as its handler sees it.
struct Request {
  std::string method;  ///< as sent, e.g. "GET"
  std::string target;  ///< as sent, e.g. "/api/jobs/a.json/log?tail=5"
  std::string path;    ///< the target before "?", still percent-encoded
  std::string query;   ///< the target after "?", still percent-encoded
  Headers headers;
  /// The values of the route's `{name}` segments, percent-decoded.
  std::map<std::string, std::string, std::less<>> params;
  /// The body of a route that keeps bodies in memory.
  std::string body;
  /// The complete body of a route that streams bodies to a file; the file
  /// is removed once the handler returns.
  std::string bodyFile;
  std::uint64_t bodySize = 0;
  std::string remote;  ///< the peer's address and port
  bool tls = false;

  std::string_view header(std::string_view name) const { return findHeader(headers, name); }
  /// The value of the path segment `{name}`, or empty.
  const std::string& param(std::string_view name) const;
};

/// The sending end of a streamed response (for example server-sent events).
/// Whoever keeps it sends pieces from any thread; the server writes them in
/// order without holding a thread per stream.
class StreamSink {
 public:
  virtual ~StreamSink() = default;
  /// Queues `data`; false once the client has gone or has fallen too far
  /// behind (the server then closes the connection).
  virtual bool send(std::string data) = 0;
  /// False once the client has gone or the stream was closed.
  virtual bool open() const = 0;
  /// Ends the response once the queued pieces are written.
  virtual void close() = 0;
};

/// A response: status, headers and body; or, with `stream` set, a status
/// and headers followed by a body sent in pieces through a sink.
struct Response {
  int status = 200;
  Headers headers;
  std::string body;
  /// Called on a worker thread once the headers are on their way.
  std::function<void(std::shared_ptr<StreamSink>)> stream;

  /// A response with a body and its content type.
  static Response make(int status, std::string body, std::string contentType);
  /// A plain-text response; for errors the body is the status text.
  static Response text(int status, std::string body = {});
  static Response json(int status, std::string body);
  Response& with(std::string name, std::string value);
};

/// The reason phrase of a status code ("Not Found").
std::string_view statusText(int status);

/// Handles one request on a worker thread. A thrown exception becomes 500.
using Handler = std::function<Response(const Request&)>;

/// Looks at a request after its headers and before its body: nullopt lets
/// it on, a response is sent instead and the connection closed. Runs on
/// the I/O thread, so it must be quick (compare a token, check a header).
using Guard = std::function<std::optional<Response>(const Request&)>;

/// A route's body goes to a file in `folder` instead of memory.
struct BodyToFile {
  std::string folder;
  std::uint64_t limit = 0;  ///< bytes; a longer body is refused with 413
};

/// How one route is served.
struct RouteOptions {
  /// No guard at all for this route (it authenticates requests itself, or
  /// is public); else `guard` when set, else the router's guard.
  bool open = false;
  Guard guard;
  /// Limit of an in-memory body; 0 takes the server's.
  std::uint64_t bodyLimit = 0;
  std::optional<BodyToFile> bodyToFile;
};

/// Methods and path patterns mapped to handlers. A pattern is a path whose
/// segments are literal or `{name}`; a `{name}` segment matches one segment
/// of the request path, percent-decoded after the path was split at "/", so
/// an encoded slash never splits a segment.
class Router {
 public:
  struct Route {
    std::string method;
    std::vector<std::string> segments;  // literal, or "{name}"
    Handler handler;
    RouteOptions options;
  };

  /// The outcome of matching: `route` set, or the status to answer with
  /// (400 for a path that does not decode, 404, or 405 with `allow`).
  struct Match {
    const Route* route = nullptr;
    int status = 404;
    std::map<std::string, std::string, std::less<>> params;
    std::string allow;
  };

  /// The guard of every route that names none of its own.
  void setGuard(Guard guard);
  const Guard& guard() const { return guard_; }
  void add(std::string method, std::string_view pattern, Handler handler,
           RouteOptions options = {});
  Match match(std::string_view method, std::string_view path) const;

 private:
  std::vector<Route> routes_;
  Guard guard_;
};

/// Decodes %XX escapes (and "+" as a blank when `plusIsBlank`); nullopt for
/// a malformed escape.
std::optional<std::string> percentDecode(std::string_view text, bool plusIsBlank = false);

/// The pairs of a query string in order; nullopt for a malformed escape.
std::optional<std::vector<std::pair<std::string, std::string>>> parseQuery(std::string_view query);

/// The limits every connection is held to.
struct Limits {
  std::size_t headerBytes = std::size_t{16} * 1024;    ///< request line and headers
  std::uint64_t bodyBytes = std::uint64_t{64} * 1024;  ///< in-memory bodies
  int connections = 100;                               ///< open at once; more are closed at once
  /// A connection that sends nothing (between requests, or in a body that
  /// goes to a file) is closed after this long.
  std::chrono::milliseconds idle = std::chrono::seconds(30);
  /// The request line, the headers and an in-memory body must arrive
  /// within this long of the request's first byte being awaited.
  std::chrono::milliseconds request = std::chrono::seconds(30);
  /// Bytes queued on a stream beyond which a slow client is dropped.
  std::size_t streamBacklog = std::size_t{1024} * 1024;
};

/// What a server listens on and how.
struct Options {
  /// "ADDRESS:PORT": an IPv4 or IPv6 literal ("[::1]:8080") or a name;
  /// port 0 takes a free port.
  std::string address = "127.0.0.1:0";
  /// PEM files; TLS is on when both are set.
  std::string certFile;
  std::string keyFile;
  Limits limits;
  unsigned workers = 4;  ///< threads that run handlers
};

/// A running server: one listener, one I/O thread, a pool of workers.
class Server {
 public:
  /// Binds the address and starts serving. A bind failure names the
  /// address ("httpd: listen 127.0.0.1:8080: Address already in use").
  [[nodiscard]] static base::Result<std::unique_ptr<Server>> Start(Options options, Router router);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  /// Stops listening, closes every connection and stream and waits for the
  /// handlers that are running.
  void Stop();
  /// The address actually bound, e.g. "127.0.0.1:41234" or "[::1]:8080".
  const std::string& address() const;
  std::uint16_t port() const;

  struct Impl;

 private:
  explicit Server(std::shared_ptr<Impl> impl);
  std::shared_ptr<Impl> impl_;
};

}  // namespace httpd
