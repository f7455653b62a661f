// The network half of the server, on Boost.Beast over Boost.Asio: one I/O
// thread runs every connection asynchronously (a slow client holds no
// thread), handlers run on a pool of workers, and every wait has a deadline.
// Boost 1.74's Asio uses std::exchange without including its header, so
// <utility> comes first.
#include <utility>
// The rest in the usual order.
#include <fcntl.h>
#include <fmt/format.h>
#include <strings.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <thread>

#include "base/proclog.h"
#include "httpd/httpd.h"
#include "net/address.h"

namespace httpd {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using Tcp = asio::ip::tcp;
using ErrorCode = beast::error_code;

namespace {

// How long a closing connection waits for the client to take its response.
constexpr auto kLinger = std::chrono::seconds(2);
// What a closing connection reads and drops before it closes anyway.
constexpr std::size_t kLingerBytes = std::size_t{64} * 1024;

// A streamed response's queue, shared by its sink (any thread) and its
// connection (the I/O thread). `wake` posts the connection's writer; it is
// only called under the lock and cleared when the stream ends, so nothing
// is posted into a server that has stopped.
struct StreamState {
  std::mutex mu;
  std::string queued;
  // Set by kick() and reset by pump() once it finds the queue empty, so at most one writer is at
  // work. If send("a") posts pump(), a send("b") during that write just appends; the finished
  // write calls pump() again, which picks up "b".
  bool writing = false;  // a wake is posted or a write is in flight
  bool closing = false;  // end the response after the queue
  bool gone = false;     // client gone, backlog exceeded or server stopped
  // Written once, before the state is shared with a sink.
  std::size_t backlog = 0;
  std::function<void()> wake;

  // The caller must hold `mu`. Dropping `wake` also lets a sink outlive its connection and the
  // server: it then has nothing left to post to.
  void end() {
    gone = true;
    wake = nullptr;
  }
  // Posts the writer unless it is already on its way.
  void kick() {
    // The caller must hold `mu`, because `writing` is tested and set in one step. With `wake`
    // cleared the stream has ended and nothing is posted.
    if (!writing && wake) {
      writing = true;
      wake();
    }
  }
};

// Holds the shared state but not the connection, so a handler that keeps a sink for long does not
// keep the socket alive.
class Sink final : public StreamSink {
 public:
  explicit Sink(std::shared_ptr<StreamState> state) : state_(std::move(state)) {}
  // Dropping the last reference ends the response, so a callback that returns without keeping its
  // sink still gives the client a complete, finished body.
  ~Sink() override { close(); }

  bool send(std::string data) override {
    std::lock_guard lock(state_->mu);
    if (state_->gone || state_->closing) return false;
    // Counts what is queued, not the chunk being written. With a backlog of 1048576 and 1000000
    // bytes queued, a piece of 50000 makes 1050000 and ends the stream. A single piece larger than
    // the backlog is refused even when the queue is empty.
    if (state_->queued.size() + data.size() > state_->backlog) {
      // Too slow a reader: the writer sees `gone` and drops the connection.
      auto wake = std::move(state_->wake);
      // `wake` was moved out first because end() clears it, and one last post is still needed to
      // have the socket closed on the I/O thread.
      state_->end();
      // Goes around kick() on purpose: a write may be stuck in flight with `writing` set, and
      // kick() would then post nothing. The extra pump() sees `gone` and closes without starting a
      // second write.
      if (wake) wake();
      return false;
    }
    state_->queued += data;
    state_->kick();
    return true;
  }

  bool open() const override {
    std::lock_guard lock(state_->mu);
    return !state_->gone && !state_->closing;
  }

  void close() override {
    std::lock_guard lock(state_->mu);
    if (state_->gone || state_->closing) return;
    // Pieces already queued still go out; pump() sends the last chunk only after it finds the
    // queue empty.
    state_->closing = true;
    state_->kick();
  }

 private:
  std::shared_ptr<StreamState> state_;
};

std::string endpointText(const Tcp::endpoint& ep) {
  return net::joinHostPort(ep.address().to_string(), std::to_string(ep.port()));
}

bool equalsNoCase(std::string_view a, std::string_view b) {
  // The sizes are compared first, so strncasecmp stays inside both views, which need not end in a
  // null byte.
  return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

struct Server::Impl {
  Options options;
  Router router;
  // Held by pointer so that stop() can destroy it, and with it the pending callbacks and the
  // connections they own, before the other members go.
  std::unique_ptr<asio::io_context> ioc = std::make_unique<asio::io_context>(1);
  // Null for a plain server; serve() picks the connection type by it.
  std::unique_ptr<asio::ssl::context> tls;
  std::unique_ptr<Tcp::acceptor> acceptor;
  std::unique_ptr<asio::steady_timer> retry;
  std::unique_ptr<asio::thread_pool> workers;
  std::thread ioThread;
  // Set by listen() before the I/O thread starts and not changed afterwards, so it can be read
  // from other threads without a lock, also after stop().
  std::string address;
  std::uint16_t port = 0;
  // Atomic because a worker may drop the last reference to a connection, whose destructor counts
  // down, while accept() reads the count on the I/O thread.
  std::atomic<int> connections{0};
  std::atomic<bool> stopping{false};
  std::mutex streamsMu;
  // Weak, so that this list does not keep finished streams alive; addStream() clears out the
  // expired entries.
  std::vector<std::weak_ptr<StreamState>> streams;

  Impl(Options o, Router r) : options(std::move(o)), router(std::move(r)) {
    // A pool without threads would accept handlers and run none of them, so 0 becomes 1.
    workers = std::make_unique<asio::thread_pool>(options.workers ? options.workers : 1);
  }

  base::Error listen();
  base::Error loadTls();
  void accept();
  void serve(Tcp::socket socket);
  void stop();

  // Tracks a stream so that stop() can end it; false when stopping.
  bool addStream(const std::shared_ptr<StreamState>& state) {
    std::lock_guard lock(streamsMu);
    // stop() sets `stopping` before it takes this lock. A stream is therefore either refused here
    // or already in the list when stop() walks it; without the check under the lock one could slip
    // in after the walk and keep its `wake`.
    if (stopping) return false;
    std::erase_if(streams, [](const auto& w) { return w.expired(); });
    streams.push_back(state);
    return true;
  }
};

namespace {

// One connection, plain or TLS. Everything but the handler runs on the I/O
// thread, so the members need no lock.
template <class Stream>
class Connection : public std::enable_shared_from_this<Connection<Stream>> {
 public:
  static constexpr bool kTls = !std::is_same_v<Stream, beast::tcp_stream>;

  Connection(Server::Impl& server, Stream stream, std::string remote)
      : server_(server), stream_(std::move(stream)), remote_(std::move(remote)) {
    // Counted from construction to destruction, so a connection that lingers after its last
    // response still takes up one of the allowed places.
    ++server_.connections;
  }
  ~Connection() {
    // Reached with a name set when the connection ends before the body was complete; a finished
    // body's name has been moved out by then.
    if (!bodyFile_.empty()) ::unlink(bodyFile_.c_str());
    --server_.connections;
  }

  // Each pending operation captures a shared pointer to the connection, and that is what keeps it
  // alive. A path that starts no further operation and posts no work lets it be destroyed. The
  // object must therefore be made with make_shared.
  void start() {
    if constexpr (kTls) {
      lowest().expires_after(server_.options.limits.idle);
      stream_.async_handshake(asio::ssl::stream_base::server,
                              [self = this->shared_from_this()](ErrorCode ec) {
                                if (ec) return self->lowest().close();
                                self->readHeader();
                              });
    } else {
      readHeader();
    }
  }

 private:
  using HeaderParser = http::request_parser<http::empty_body>;
  using StringParser = http::request_parser<http::string_body>;
  using FileParser = http::request_parser<http::file_body>;

  beast::tcp_stream& lowest() { return beast::get_lowest_layer(stream_); }
  const Limits& limits() const { return server_.options.limits; }

  // The request line and headers must come within the idle limit, however
  // slowly they trickle in.
  void readHeader() {
    // A parser handles one message, so each request on a kept connection needs a new one.
    // `buffer_` is not cleared, since it may already hold the start of the next request.
    header_.emplace();
    header_->header_limit(static_cast<std::uint32_t>(limits().headerBytes));
    // The route decides the body's limit once the headers are in. (Not
    // boost::none: Boost 1.74 compares a length with it as less than any.)
    header_->body_limit(std::numeric_limits<std::uint64_t>::max());
    lowest().expires_after(limits().idle);
    http::async_read_header(
        stream_, buffer_, *header_,
        [self = this->shared_from_this()](ErrorCode ec, std::size_t) { self->onHeader(ec); });
  }

  void onHeader(ErrorCode ec) {
    if (ec) {
      // A kept connection that ends between requests has sent nothing to answer, so it is closed
      // without a response.
      bool nothing = !header_->got_some() && buffer_.size() == 0;
      if (nothing || ec == http::error::end_of_stream || ec == asio::error::eof) {
        return lowest().close();
      }
      if (ec == beast::error::timeout) return lowest().close();
      return respondAndClose(Response::text(ec == http::error::header_limit ? 431 : 400));
    }
    const auto& h = header_->get();
    // The previous request was moved into its handler's task, so the fields start again from a
    // known empty state.
    req_ = Request{};
    req_.method = std::string(h.method_string());
    req_.target = std::string(h.target());
    std::size_t q = req_.target.find('?');
    // Without "?" `q` is npos and the path is the whole target. For "/api/jobs/a.json/log?tail=5"
    // `q` is 20, which gives the path "/api/jobs/a.json/log" and the query "tail=5".
    req_.path = req_.target.substr(0, q);
    if (q != std::string::npos) req_.query = req_.target.substr(q + 1);
    for (const auto& field : h) {
      req_.headers.push_back({std::string(field.name_string()), std::string(field.value())});
    }
    req_.remote = remote_;
    req_.tls = kTls;
    // Copied now, because the header parser is moved from before the response is written.
    keepAlive_ = h.keep_alive();

    Router::Match m = server_.router.match(req_.method, req_.path);
    if (!m.route) {
      Response r = Response::text(m.status);
      if (m.status == 405) r.with("Allow", m.allow);
      return respondAndClose(std::move(r));
    }
    // Points into the server's router, which must not gain or lose routes while connections exist.
    route_ = m.route;
    req_.params = std::move(m.params);
    const RouteOptions& ro = route_->options;
    // Binds a reference to one of three existing guards and copies none. `open` wins over a guard
    // the route sets itself.
    const Guard& guard = ro.open ? noGuard() : ro.guard ? ro.guard : server_.router.guard();
    if (guard) {
      std::optional<Response> refused;
      try {
        refused = guard(req_);
      } catch (const std::exception& e) {
        base::plogf("httpd: guard of {} {}: {}", req_.method, req_.path, e.what());
        // A guard that throws refuses the request; letting it on would skip the check.
        refused = Response::text(500);
      }
      if (refused) return respondAndClose(std::move(*refused));
    }

    auto length = header_->content_length();
    // Refuses a declared length before any of the body is read. A chunked body declares none and
    // is stopped by the limit set on the body parser.
    if (length && *length > bodyLimit()) return respondAndClose(Response::text(413));
    std::string_view expect = req_.header("Expect");
    if (!expect.empty()) {
      if (!equalsNoCase(expect, "100-continue")) return respondAndClose(Response::text(417));
      // The client is holding its body back until it hears from the server. A request without a
      // body is already done here and needs no go-ahead.
      if (!header_->is_done()) return sendContinue();
    }
    readBody();
  }

  std::uint64_t bodyLimit() const {
    const RouteOptions& ro = route_->options;
    // Has no fallback to the server's limit: a `limit` left at 0 refuses even a body of one byte.
    // For in-memory bodies 0 means the server's default instead.
    if (ro.bodyToFile) return ro.bodyToFile->limit;
    return ro.bodyLimit ? ro.bodyLimit : limits().bodyBytes;
  }

  // An object with static storage, since the caller keeps a reference to what is returned.
  static const Guard& noGuard() {
    static const Guard none;
    return none;
  }

  void sendContinue() {
    // Shared with the callback because async_write refers to the message until it completes.
    auto msg = std::make_shared<http::response<http::empty_body>>(http::status::continue_, 11);
    lowest().expires_after(limits().idle);
    http::async_write(stream_, *msg,
                      [self = this->shared_from_this(), msg](ErrorCode ec, std::size_t) {
                        if (ec) return self->lowest().close();
                        self->readBody();
                      });
  }

  void readBody() {
    // Without a body a file route creates no file either, so its handler sees an empty `bodyFile`
    // and a `bodySize` of 0.
    if (header_->is_done()) return dispatch();
    try {
      if (route_->options.bodyToFile) return readBodyToFile();
      // The header parser cannot store a body, so its state moves into one that can. Body bytes
      // that arrived with the headers are still in `buffer_` and are read from there.
      strings_.emplace(std::move(*header_));
    } catch (const std::exception&) {
      return respondAndClose(Response::text(400));
    }
    strings_->body_limit(bodyLimit());
    lowest().expires_after(limits().request);
    http::async_read(stream_, buffer_, *strings_,
                     [self = this->shared_from_this()](ErrorCode ec, std::size_t) {
                       if (ec) return self->bodyFailed(ec);
                       self->req_.body = std::move(self->strings_->get().body());
                       self->req_.bodySize = self->req_.body.size();
                       self->dispatch();
                     });
  }

  // The body goes to a new file of the route's folder, piece by piece; a
  // client that stops sending for the idle limit is dropped.
  void readBodyToFile() {
    const BodyToFile& to = *route_->options.bodyToFile;
    std::string path = to.folder + "/.httpd-body-XXXXXX";
    // Replaces the X characters in `path` with a unique ending and creates the file, so concurrent
    // uploads to one folder do not collide.
    int fd = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0) {
      base::plogf("httpd: body file in {}: {}", to.folder, std::strerror(errno));
      return respondAndClose(Response::text(500));
    }
    // Recorded before anything else can fail, so that the destructor removes the file on every
    // early exit from here.
    bodyFile_ = path;
    files_.emplace(std::move(*header_));
    files_->body_limit(bodyLimit());
    beast::file f;
    // The file object now owns the descriptor and closes it.
    f.native_handle(fd);
    ErrorCode ec;
    files_->get().body().reset(std::move(f), ec);
    if (ec) return respondAndClose(Response::text(500));
    readFilePiece();
  }

  void readFilePiece() {
    lowest().expires_after(limits().idle);
    http::async_read_some(stream_, buffer_, *files_,
                          [self = this->shared_from_this()](ErrorCode ec, std::size_t) {
                            if (ec) return self->bodyFailed(ec);
                            if (!self->files_->is_done()) return self->readFilePiece();
                            auto& body = self->files_->get().body();
                            ErrorCode sizeError;
                            // Must come before close(), as the size is asked of the open file.
                            self->req_.bodySize = body.file().size(sizeError);
                            body.close();
                            // Empties `bodyFile_` so that the destructor does not remove a file
                            // the handler may still be reading.
                            self->req_.bodyFile = std::exchange(self->bodyFile_, {});
                            self->dispatch();
                          });
  }

  void bodyFailed(ErrorCode ec) {
    if (ec == http::error::body_limit) return respondAndClose(Response::text(413));
    if (ec == beast::error::timeout) return respondAndClose(Response::text(408));
    if (ec == http::error::partial_message || ec == asio::error::eof) return lowest().close();
    respondAndClose(Response::text(400));
  }

  // The handler runs on a worker; its response comes back to this thread.
  void dispatch() {
    // The deadline of the last read must not run on while the handler works, which may take any
    // time. Nothing is read meanwhile, so a client that leaves is noticed only later.
    lowest().expires_never();
    asio::post(*server_.workers,
               [self = this->shared_from_this(), req = std::move(req_), route = route_]() {
                 if (self->server_.stopping) return;
                 Response resp;
                 try {
                   resp = route->handler(req);
                 } catch (const std::exception& e) {
                   base::plogf("httpd: {} {}: {}", req.method, req.path, e.what());
                   resp = Response::text(500);
                 }
                 // Runs whether the handler returned or threw, and before the response is sent. A
                 // stream callback can therefore no longer open the file by its name.
                 if (!req.bodyFile.empty()) ::unlink(req.bodyFile.c_str());
                 // The socket and the members belong to the I/O thread, so the worker hands the
                 // response over rather than writing it itself.
                 asio::post(self->stream_.get_executor(), [self, resp = std::move(resp)]() mutable {
                   self->respond(std::move(resp), self->keepAlive_);
                 });
               });
  }

  // Used for refusals, where part of the request may still be unread. On a kept connection those
  // bytes would be parsed as the next request.
  void respondAndClose(Response resp) { respond(std::move(resp), false); }

  void respond(Response resp, bool keepAlive) {
    if (resp.stream) return startStream(std::move(resp));
    auto msg = std::make_shared<http::response<http::string_body>>();
    msg->version(11);
    msg->result(static_cast<unsigned>(resp.status));
    // insert() adds a line even if the name exists, so repeated headers such as Set-Cookie all go
    // out.
    for (auto& h : resp.headers) msg->insert(h.name, h.value);
    msg->body() = std::move(resp.body);
    msg->keep_alive(keepAlive);
    // Derives Content-Length from the body, so it must follow the assignment of the body.
    msg->prepare_payload();
    // One deadline covers the whole response and is not renewed as parts of it go out. With the
    // default of 30 seconds, a client that takes longer to receive the body is cut off.
    lowest().expires_after(limits().idle);
    http::async_write(stream_, *msg,
                      [self = this->shared_from_this(), msg, keepAlive](ErrorCode ec, std::size_t) {
                        if (ec) return self->lowest().close();
                        if (!keepAlive) return self->finish();
                        self->readHeader();
                      });
  }

  // Ends the connection without cutting off the response just written:
  // TLS says goodbye, plain TCP half-closes and reads what still comes.
  void finish() {
    lowest().expires_after(kLinger);
    if constexpr (kTls) {
      stream_.async_shutdown(
          [self = this->shared_from_this()](ErrorCode) { self->lowest().close(); });
    } else {
      ErrorCode ignored;
      lowest().socket().shutdown(Tcp::socket::shutdown_send, ignored);
      drain();
    }
  }

  void drain() {
    stream_.async_read_some(asio::buffer(scratch_),
                            [self = this->shared_from_this()](ErrorCode ec, std::size_t n) {
                              self->drained_ += n;
                              if (ec || self->drained_ > kLingerBytes)
                                return self->lowest().close();
                              self->drain();
                            });
  }

  void startStream(Response resp) {
    auto head = std::make_shared<http::response<http::empty_body>>();
    head->version(11);
    head->result(static_cast<unsigned>(resp.status));
    for (auto& h : resp.headers) head->insert(h.name, h.value);
    head->chunked(true);
    // watchClient() throws away what the client sends during a stream, so the connection could not
    // serve another request.
    head->keep_alive(false);
    // The serializer refers to `*head`, so the callback holds both until the write is over.
    auto sr = std::make_shared<http::response_serializer<http::empty_body>>(*head);
    lowest().expires_after(limits().idle);
    http::async_write_header(stream_, *sr,
                             [self = this->shared_from_this(), head, sr,
                              open = std::move(resp.stream)](ErrorCode ec, std::size_t) mutable {
                               if (ec) return self->lowest().close();
                               self->openStream(std::move(open));
                             });
  }

  void openStream(std::function<void(std::shared_ptr<StreamSink>)> open) {
    lowest().expires_never();
    streamState_ = std::make_shared<StreamState>();
    streamState_->backlog = limits().streamBacklog;
    // A shared pointer would form a cycle from connection to state to `wake` and back, and the
    // connection would never be freed.
    std::weak_ptr<Connection> weak = this->shared_from_this();
    auto exec = stream_.get_executor();
    streamState_->wake = [weak, exec] {
      // Posting matters: `wake` is called with the stream's lock held, and pump() takes the same
      // lock, so a direct call would deadlock.
      asio::post(exec, [weak] {
        if (auto self = weak.lock()) self->pump();
      });
    };
    if (!server_.addStream(streamState_)) return lowest().close();
    watchClient();
    auto sink = std::make_shared<Sink>(streamState_);
    asio::post(*server_.workers, [open = std::move(open), sink] { open(sink); });
  }

  // A streaming client sends nothing more; a read that ends means it left.
  void watchClient() {
    stream_.async_read_some(asio::buffer(scratch_),
                            [self = this->shared_from_this()](ErrorCode ec, std::size_t) {
                              if (ec) return self->streamGone();
                              self->watchClient();
                            });
  }

  void streamGone() {
    {
      std::lock_guard lock(streamState_->mu);
      // May run twice, once for the failed read and once for a failed write; the second time
      // changes nothing.
      streamState_->end();
    }
    lowest().close();
  }

  // Writes what the sink queued, one chunk at a time.
  void pump() {
    std::string data;
    bool last = false;
    {
      std::lock_guard lock(streamState_->mu);
      if (streamState_->gone) {
        lowest().close();
        return;
      }
      // Takes everything queued as one chunk and leaves an empty queue, so senders can go on while
      // the write is in flight.
      data.swap(streamState_->queued);
      // An empty chunk would mean the end of the body to the client, so an empty send() must not
      // be written; it ends up here and only clears `writing`.
      if (data.empty()) {
        if (!streamState_->closing) {
          streamState_->writing = false;
          return;
        }
        last = true;
        // From here on the sink refuses data, so nothing can be queued behind the last chunk.
        streamState_->end();
      }
    }
    lowest().expires_after(limits().idle);  // a client that stops reading
    auto done = [self = this->shared_from_this(), last](ErrorCode ec, std::size_t) {
      if (ec) return self->streamGone();
      if (last) return self->finish();
      self->lowest().expires_never();
      self->pump();
    };
    if (last) {
      asio::async_write(stream_, http::make_chunk_last(), std::move(done));
    } else {
      // The chunk only refers to the bytes, so the callback keeps the string alive until the write
      // has finished.
      auto buf = std::make_shared<std::string>(std::move(data));
      asio::async_write(
          stream_, http::make_chunk(asio::buffer(*buf)),
          [buf, done = std::move(done)](ErrorCode ec, std::size_t n) mutable { done(ec, n); });
    }
  }

  Server::Impl& server_;
  Stream stream_;
  std::string remote_;
  // Lives as long as the connection: bytes read beyond one request belong to the next.
  beast::flat_buffer buffer_;
  std::optional<HeaderParser> header_;
  std::optional<StringParser> strings_;
  std::optional<FileParser> files_;
  Request req_;
  const Router::Route* route_ = nullptr;
  bool keepAlive_ = false;
  std::string bodyFile_;  // a body file not yet handed to a handler
  std::shared_ptr<StreamState> streamState_;
  std::array<char, 4096> scratch_{};
  std::size_t drained_ = 0;
};

}  // namespace

base::Error Server::Impl::loadTls() {
  // True when exactly one of the two is set. That is refused, as the server would otherwise
  // quietly run without TLS.
  if (options.certFile.empty() != options.keyFile.empty()) {
    return base::Error("httpd: TLS needs both a certificate and a key");
  }
  if (options.certFile.empty()) return {};
  tls = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_server);
  // With these options the context is left with TLS 1.2 and later.
  tls->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                   asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                   asio::ssl::context::no_tlsv1_1 | asio::ssl::context::single_dh_use);
  ErrorCode ec;
  // Loaded before the key, because OpenSSL compares a key with the certificate already present.
  tls->use_certificate_chain_file(options.certFile, ec);
  if (ec)
    return base::Error(fmt::format("httpd: certificate {}: {}", options.certFile, ec.message()));
  tls->use_private_key_file(options.keyFile, asio::ssl::context::pem, ec);
  if (ec) return base::Error(fmt::format("httpd: key {}: {}", options.keyFile, ec.message()));
  return {};
}

base::Error Server::Impl::listen() {
  auto hp = net::splitHostPort(options.address);
  if (!hp) return base::Error("httpd: " + hp.error().text());
  auto fail = [&](const std::string& why) {
    return base::Error(fmt::format("httpd: listen {}: {}", options.address, why));
  };
  ErrorCode ec;
  Tcp::resolver resolver(*ioc);
  // An empty host listens on every IPv4 address. numeric_service admits port numbers only, not
  // service names.
  auto found = resolver.resolve(hp->host.empty() ? "0.0.0.0" : hp->host, hp->port,
                                Tcp::resolver::passive | Tcp::resolver::numeric_service, ec);
  if (ec) return fail(ec.message());
  if (found.empty()) return fail("no address");
  // A name that resolves to several addresses is bound to the first one alone.
  Tcp::endpoint ep = found.begin()->endpoint();
  acceptor = std::make_unique<Tcp::acceptor>(*ioc);
  if (acceptor->open(ep.protocol(), ec); ec) return fail(ec.message());
  // Lets a restarted server bind again while old connections on the port are still in TIME_WAIT.
  if (acceptor->set_option(asio::socket_base::reuse_address(true), ec); ec)
    return fail(ec.message());
  if (acceptor->bind(ep, ec); ec) return fail(ec.message());
  if (acceptor->listen(asio::socket_base::max_listen_connections, ec); ec)
    return fail(ec.message());
  // Asks the socket rather than using `ep`, since port 0 is replaced by a real port when binding.
  Tcp::endpoint bound = acceptor->local_endpoint(ec);
  if (ec) return fail(ec.message());
  address = endpointText(bound);
  port = bound.port();
  return {};
}

void Server::Impl::accept() {
  acceptor->async_accept(*ioc, [this](ErrorCode ec, Tcp::socket socket) {
    // An aborted accept means the acceptor is going away, so no new one is started.
    if (ec == asio::error::operation_aborted || stopping) return;
    if (ec) {
      // Out of descriptors, for instance: try again shortly rather than spin.
      retry = std::make_unique<asio::steady_timer>(*ioc, std::chrono::milliseconds(100));
      retry->async_wait([this](ErrorCode wait) {
        if (!wait) accept();
      });
      return;
    }
    // With a limit of 100 and 100 connections alive, the next is closed without a response. It is
    // still accepted first, so that it does not sit in the listen queue.
    if (connections >= options.limits.connections) {
      ErrorCode ignored;
      socket.close(ignored);
    } else {
      serve(std::move(socket));
    }
    accept();
  });
}

void Server::Impl::serve(Tcp::socket socket) {
  ErrorCode ec;
  // The client may already have left; the error code form then yields an empty `remote` instead of
  // throwing.
  Tcp::endpoint peer = socket.remote_endpoint(ec);
  std::string remote = ec ? std::string() : endpointText(peer);
  if (tls) {
    using TlsStream = beast::ssl_stream<beast::tcp_stream>;
    std::make_shared<Connection<TlsStream>>(*this, TlsStream(std::move(socket), *tls),
                                            std::move(remote))
        ->start();
  } else {
    std::make_shared<Connection<beast::tcp_stream>>(*this, beast::tcp_stream(std::move(socket)),
                                                    std::move(remote))
        ->start();
  }
}

// Must not be called from a handler or the I/O thread, because it waits for both to finish.
void Server::Impl::stop() {
  // Makes an explicit Stop() followed by the destructor harmless: the later call returns at once.
  if (stopping.exchange(true)) return;
  {
    // Streams first: no sink may post into the context once it is gone.
    std::lock_guard lock(streamsMu);
    for (const auto& weak : streams) {
      if (auto s = weak.lock()) {
        std::lock_guard streamLock(s->mu);
        s->end();
      }
    }
    streams.clear();
  }
  // The context is stopped but kept, since handlers still running may post their responses into
  // it. Those are not delivered, yet posting needs a live context until the workers are joined.
  ioc->stop();
  if (ioThread.joinable()) ioThread.join();
  workers->join();
  // The connections still waiting in the context go with it, while the
  // rest of the server they refer to is still there.
  retry.reset();
  acceptor.reset();
  // Destroys the callbacks still queued and so the connections they hold, whose destructors use
  // `connections`. The timer and the acceptor go first because they refer to the context.
  ioc.reset();
}

base::Result<std::unique_ptr<Server>> Server::Start(Options options, Router router) {
  auto impl = std::make_shared<Impl>(std::move(options), std::move(router));
  // On failure `impl` is released before the I/O thread exists, so there is nothing to stop.
  if (base::Error e = impl->loadTls()) return base::fail(e);
  if (base::Error e = impl->listen()) return base::fail(e);
  // Queued before the thread starts, so the acceptor is not touched by two threads.
  impl->accept();
  // A raw pointer is enough, because ~Server() joins this thread before it releases `impl_`.
  impl->ioThread = std::thread([raw = impl.get()] {
    // Keeps run() from returning for lack of work, so that it returns normally only after stop().
    auto work = asio::make_work_guard(*raw->ioc);
    while (!raw->stopping) {
      try {
        raw->ioc->run();
        break;
      } catch (const std::exception& e) {
        // An exception from a callback leaves run() but does not stop the context; calling run()
        // again carries on with the other connections.
        base::plogf("httpd: {}", e.what());
      }
    }
  });
  // The constructor is private, which rules out make_unique.
  return std::unique_ptr<Server>(new Server(std::move(impl)));
}

Server::Server(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

Server::~Server() { Stop(); }

void Server::Stop() { impl_->stop(); }

const std::string& Server::address() const { return impl_->address; }

std::uint16_t Server::port() const { return impl_->port; }

}  // namespace httpd
