// The server over real sockets on loopback: requests and responses, the
// limits, bad input, guards, bodies streamed to files, streamed responses,
// TLS, and start-up errors.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

#include "httpd/httpd.h"
#include "support/httpclient.h"
#include "support/runprogram.h"
#include "support/tempdir.h"
#include "support/testcerts.h"

namespace {

using namespace std::chrono_literals;
using testsupport::httpRequest;
using testsupport::rawExchange;

// Starts a server per test and plays the client against it. Well-formed requests go through
// httpRequest, raw bytes go through rawExchange where the input is malformed or the closing of the
// connection matters, and plain sockets or StreamReader hold connections open. startServer records
// a failure and returns null, so callers assert on the result before using it. Handlers run on the
// server's threads, so those that record something use an atomic or a mutex, and the variables
// they capture by reference are declared before the server so that they outlive it.
std::unique_ptr<httpd::Server> startServer(httpd::Router router, httpd::Options options = {}) {
  auto s = httpd::Server::Start(std::move(options), std::move(router));
  EXPECT_TRUE(s.has_value()) << s.error().text();
  return s ? std::move(*s) : nullptr;
}

// The hello route puts a space before the query even when there is none, which is why expected
// bodies such as "hello a " end in a space. The echo route looks up x-sent while the client sends
// X-Sent, so header lookup has to ignore case.
httpd::Router echoRouter() {
  httpd::Router r;
  r.add("GET", "/hello/{who}", [](const httpd::Request& req) {
    return httpd::Response::text(200, "hello " + req.param("who") + " " + req.query);
  });
  r.add("POST", "/echo", [](const httpd::Request& req) {
    return httpd::Response::text(200, req.body).with("X-Got", std::string(req.header("x-sent")));
  });
  return r;
}

// The condition is tested before the deadline, so it runs at least once and a change during the
// last sleep still counts. The deadline is looked at between calls only, so a slow condition can
// run past the limit.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

TEST(Server, AnswersRequestsAndKeepsConnectionsAlive) {
  auto server = startServer(echoRouter());
  ASSERT_TRUE(server);
  EXPECT_EQ(server->address(), "127.0.0.1:" + std::to_string(server->port()));

  // The path parameter arrives decoded, %C3%B6 becoming the two UTF-8 bytes of one letter, and the
  // query arrives without its question mark.
  auto r = httpRequest(server->port(), "GET", "/hello/w%C3%B6rld?x=1");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "hello w\xC3\xB6rld x=1");
  EXPECT_EQ(r.header("Content-Type"), "text/plain; charset=utf-8");

  r = httpRequest(server->port(), "POST", "/echo", {{"X-Sent", "yes"}}, "some body");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "some body");
  EXPECT_EQ(r.header("X-Got"), "yes");

  // Two requests on one connection, the second pipelined behind the first.
  std::string two =
      "GET /hello/a HTTP/1.1\r\nHost: x\r\n\r\n"
      "POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
      "3\r\nabc\r\n0\r\n\r\n";
  bool closed = false;
  std::string got = rawExchange(server->port(), two, 10s, &closed);
  EXPECT_TRUE(closed);
  EXPECT_NE(got.find("hello a "), std::string::npos) << got;
  // The body has to follow the blank line directly, which shows that the handler got abc with the
  // chunk framing removed.
  EXPECT_NE(got.rfind("\r\n\r\nabc"), std::string::npos) << got;
}

// Every bad request gets its 4xx and the connection is closed after it.
TEST(Server, BadRequestsGetAnErrorAndAreClosed) {
  httpd::Options o;
  // Both length cases exceed this by one byte: 1001 is declared outright, and the chunk size 3e9
  // is hexadecimal for 768 + 224 + 9 = 1001.
  o.limits.bodyBytes = 1000;
  auto server = startServer(echoRouter(), o);
  ASSERT_TRUE(server);
  struct Case {
    std::string name, raw;
    int status;
  };
  // A malformed request gives 400, a head that is too long 431 and a body that is too long 413. A
  // known path with a method it lacks gives 405, an unknown path 404.
  const Case cases[] = {
      {"garbage", "HELLO\r\n\r\n", 400},
      {"no version", "GET /hello/a\r\n\r\n", 400},
      {"bad version", "GET /hello/a HTTP/9.x\r\n\r\n", 400},
      {"space in target", "GET /hello/a b HTTP/1.1\r\n\r\n", 400},
      {"control byte in header", "GET /hello/a HTTP/1.1\r\nX: a\x01\r\n\r\n", 400},
      {"header without colon", "GET /hello/a HTTP/1.1\r\nNoColon\r\n\r\n", 400},
      {"huge header", "GET /hello/a HTTP/1.1\r\nX: " + std::string(20000, 'a') + "\r\n\r\n", 431},
      {"huge target", "GET /hello/" + std::string(20000, 'a') + " HTTP/1.1\r\n\r\n", 431},
      {"unknown method", "BREW /echo HTTP/1.1\r\nHost: x\r\n\r\n", 405},
      {"unknown path", "GET /nothing HTTP/1.1\r\nHost: x\r\n\r\n", 404},
      {"bad escape", "GET /hello/%zz HTTP/1.1\r\nHost: x\r\n\r\n", 400},
      {"body too long", "POST /echo HTTP/1.1\r\nContent-Length: 1001\r\n\r\n", 413},
      {"chunked body too long",
       "POST /echo HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3e9\r\n" + std::string(1001, 'x') +
           "\r\n0\r\n\r\n",
       413},
      {"bad chunk", "POST /echo HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", 400},
      {"two lengths", "POST /echo HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab",
       400},
      {"odd expectation", "POST /echo HTTP/1.1\r\nExpect: tea\r\nContent-Length: 1\r\n\r\nx", 417},
      // No length means no body: what follows is a next request, and a bad one.
      {"body without length", "POST /echo HTTP/1.1\r\n\r\nnot a request\r\n\r\n", 400},
  };
  for (const Case& c : cases) {
    bool closed = false;
    std::string got = rawExchange(server->port(), c.raw, 10s, &closed);
    // One exchange can hold two replies, and the last one counts. In "body without length" the
    // POST is answered with 200 for an empty body, and the text after it then gets the 400. With
    // no status line at all, the whole text is kept.
    std::string last =
        got.substr(got.rfind("HTTP/1.1 ") == std::string::npos ? 0 : got.rfind("HTTP/1.1 "));
    EXPECT_EQ(testsupport::parseReply(last).status, c.status) << c.name << ": " << got;
    EXPECT_TRUE(closed) << c.name;
  }
  // The server is still there.
  EXPECT_EQ(httpRequest(server->port(), "GET", "/hello/b").status, 200);
}

// A client that trickles its headers, or sends nothing, is dropped at the
// idle limit and holds no one else up meanwhile.
TEST(Server, SlowClientsAreDroppedAtTheIdleLimit) {
  httpd::Options o;
  o.limits.idle = 500ms;
  auto server = startServer(echoRouter(), o);
  ASSERT_TRUE(server);
  int trickler = testsupport::httpConnect(server->port());
  int silent = testsupport::httpConnect(server->port());
  ASSERT_GE(trickler, 0);
  ASSERT_GE(silent, 0);
  std::atomic<bool> trickling = true;
  std::thread slow([&] {
    std::string head = "GET /hello/a HTTP/1.1\r\nX-Slow: ";
    // At 10 ms a byte, 400 bytes take at least 4 s, longer than the 3 s the test waits for the
    // close. A server that restarted its idle time on each byte would still hold the connection
    // then and fail the test. Past the end of head it sends more 'a', so the header never ends.
    for (std::size_t i = 0; trickling && i < 400; ++i) {
      // Sending fails once the server has dropped the connection, which ends the thread early.
      if (!testsupport::sendAll(trickler, std::string(1, i < head.size() ? head[i] : 'a'))) break;
      std::this_thread::sleep_for(10ms);
    }
  });
  EXPECT_EQ(httpRequest(server->port(), "GET", "/hello/c").status, 200);
  bool closed = false;
  std::string got = testsupport::readUntilClosed(trickler, 3s, &closed);
  EXPECT_TRUE(closed) << "a trickling client is not held longer than its limit";
  // The connection is dropped without an error reply.
  EXPECT_EQ(got, "");
  testsupport::readUntilClosed(silent, 3s, &closed);
  EXPECT_TRUE(closed);
  trickling = false;
  // The sender has to be finished before its descriptor is closed, or it could write to a number
  // that has since been given to another socket.
  slow.join();
  ::close(trickler);
  ::close(silent);
}

TEST(Server, ConnectionsBeyondTheLimitAreClosedAtOnce) {
  httpd::Options o;
  o.limits.connections = 3;
  auto server = startServer(echoRouter(), o);
  ASSERT_TRUE(server);
  std::vector<int> held;
  for (int i = 0; i < 3; ++i) held.push_back(testsupport::httpConnect(server->port()));
  // The server counts a connection once it has accepted it.
  ASSERT_TRUE(waitUntil([&] {
    // A probe may be accepted before the held connections are and take a slot itself. It then
    // stays open for the 200 ms, is closed here and the next round tries again. Once a probe is
    // closed by the server, the limit has been reached.
    int probe = testsupport::httpConnect(server->port());
    bool closed = false;
    testsupport::readUntilClosed(probe, 200ms, &closed);
    ::close(probe);
    return closed;
  }));
  bool closed = false;
  std::string got = rawExchange(server->port(), "GET /hello/a HTTP/1.1\r\n\r\n", 5s, &closed);
  EXPECT_TRUE(closed);
  // A connection over the limit gets no status line, just the close.
  EXPECT_EQ(got, "");
  ::close(held.back());
  // Its descriptor is already closed, so it leaves the list before the loop at the end closes the
  // others.
  held.pop_back();
  EXPECT_TRUE(
      waitUntil([&] { return httpRequest(server->port(), "GET", "/hello/a").status == 200; }));
  for (int fd : held) ::close(fd);
}

// A handler that blocks holds a worker, not the server.
TEST(Server, ASlowHandlerDoesNotStallOthers) {
  std::promise<void> release;
  // Shared because the handler captures it by value, and a plain std::future cannot be copied.
  std::shared_future<void> released = release.get_future().share();
  httpd::Router r = echoRouter();
  r.add("GET", "/slow", [released](const httpd::Request&) {
    released.wait();
    return httpd::Response::text(200, "late");
  });
  httpd::Options o;
  // One worker is held by /slow and the other serves the five requests. With a single worker they
  // would wait for a handler that is released only after them.
  o.workers = 2;
  auto server = startServer(std::move(r), o);
  ASSERT_TRUE(server);
  auto slow = std::async(std::launch::async,
                         [&] { return httpRequest(server->port(), "GET", "/slow").body; });
  for (int i = 0; i < 5; ++i) EXPECT_EQ(httpRequest(server->port(), "GET", "/hello/x").status, 200);
  // Has to come before slow.get(), which waits for a reply that the handler holds back until now.
  release.set_value();
  EXPECT_EQ(slow.get(), "late");
}

TEST(Server, GuardsDecideBeforeTheBodyIsRead) {
  std::atomic<int> handled = 0;
  httpd::Router r;
  // A guard returns nullopt to let the request through, or the response to refuse it with.
  r.setGuard([](const httpd::Request& req) -> std::optional<httpd::Response> {
    if (req.header("Authorization") == "Bearer good") return std::nullopt;
    return httpd::Response::text(401).with("WWW-Authenticate", "Bearer");
  });
  auto count = [&](const httpd::Request&) {
    ++handled;
    return httpd::Response::text(200, "in");
  };
  r.add("POST", "/guarded", count);
  httpd::RouteOptions open;
  open.open = true;
  r.add("GET", "/open", count, open);
  httpd::RouteOptions own;
  // A route's own guard replaces the router's and is not added to it: below, a good bearer token
  // without a signature gets 403, and a signature without a token gets 200.
  own.guard = [](const httpd::Request& req) -> std::optional<httpd::Response> {
    if (req.header("X-Signature").empty()) return httpd::Response::text(403);
    return std::nullopt;
  };
  r.add("POST", "/signed", count, own);
  auto server = startServer(std::move(r));
  ASSERT_TRUE(server);
  uint16_t port = server->port();

  auto refused = httpRequest(port, "POST", "/guarded", {}, "x");
  EXPECT_EQ(refused.status, 401);
  EXPECT_EQ(refused.header("WWW-Authenticate"), "Bearer");
  EXPECT_EQ(httpRequest(port, "POST", "/guarded", {{"Authorization", "Bearer good"}}, "x").status,
            200);
  EXPECT_EQ(httpRequest(port, "GET", "/open").status, 200);
  EXPECT_EQ(httpRequest(port, "POST", "/signed", {{"Authorization", "Bearer good"}}, "x").status,
            403);
  EXPECT_EQ(httpRequest(port, "POST", "/signed", {{"X-Signature", "s"}}, "x").status, 200);
  // Of the five requests so far, the 401 and the 403 did not reach the handler.
  EXPECT_EQ(handled, 3);

  // A refused request with a large body is answered without waiting for it.
  bool closed = false;
  std::string got =
      rawExchange(port, "POST /guarded HTTP/1.1\r\nContent-Length: 60000\r\n\r\nabc", 10s, &closed);
  EXPECT_EQ(testsupport::parseReply(got).status, 401);
  // Of the 60000 bytes declared, 59997 have not been sent. A connection kept open would have to
  // read past them to find the next request.
  EXPECT_TRUE(closed);
}

// Counts entries of any type, so 0 means the folder is empty.
size_t filesIn(const std::string& dir) {
  return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(dir),
                                           std::filesystem::directory_iterator()));
}

TEST(Server, BodiesStreamedToAFileReachTheHandlerWholeAndAreRemovedAfter) {
  testsupport::TempDir dir;
  std::mutex mu;
  std::vector<std::string> seen;  // body file contents as the handler read them
  std::string lastFile, lastType;
  httpd::Router r;
  httpd::RouteOptions toFile;
  toFile.open = true;
  // The limit of this route is 307200 bytes. The first upload, 204800 bytes, fits.
  toFile.bodyToFile = httpd::BodyToFile{dir.str(), 300 * 1024};
  r.add(
      "POST", "/upload",
      [&](const httpd::Request& req) {
        std::lock_guard lock(mu);
        // Read inside the handler, because the file is removed once it returns.
        seen.push_back(testsupport::readFile(req.bodyFile));
        lastFile = req.bodyFile;
        lastType = std::string(req.header("Content-Type"));
        EXPECT_EQ(req.bodySize, seen.back().size());
        return httpd::Response::text(202, "stored");
      },
      toFile);
  auto server = startServer(std::move(r));
  ASSERT_TRUE(server);
  uint16_t port = server->port();

  std::string big(200 * 1024, '\0');
  // The pattern repeats every 251 bytes, which does not line up with power-of-two buffer sizes, so
  // a lost or swapped block shows. It also contains zero bytes.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 % 251);
  auto reply = httpRequest(port, "POST", "/upload", {{"Content-Type", "application/edi-x12"}}, big);
  EXPECT_EQ(reply.status, 202);
  {
    // Held in a block of its own: the next upload's handler takes the same mutex, and the test
    // would wait forever for its reply.
    std::lock_guard lock(mu);
    ASSERT_EQ(seen.size(), 1u);
    // A plain comparison, so that a mismatch does not print two strings of 200 KB.
    EXPECT_TRUE(seen[0] == big);
    EXPECT_EQ(lastType, "application/edi-x12");
    EXPECT_EQ(std::filesystem::path(lastFile).parent_path(), dir.path());
  }
  // Checked without polling, so the file has to be gone by the time the client has the whole
  // reply.
  EXPECT_EQ(filesIn(dir.str()), 0u) << "the body file goes once the handler returns";

  // Chunked, with the client waiting for 100 Continue.
  int fd = testsupport::httpConnect(port);
  testsupport::sendAll(fd,
                       "POST /upload HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\n"
                       "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n");
  // The server keeps the connection open here, so this returns after its one second with just the
  // interim reply. The body is sent only after that.
  std::string cont = testsupport::readUntilClosed(fd, 1s);
  EXPECT_EQ(cont.rfind("HTTP/1.1 100 Continue\r\n", 0), 0u) << cont;
  testsupport::sendAll(fd, "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n");
  EXPECT_EQ(testsupport::parseReply(testsupport::readUntilClosed(fd, 10s)).status, 202);
  ::close(fd);
  {
    std::lock_guard lock(mu);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1], "hello world");
  }

  // Too long (declared, or found while reading chunks), or cut short: the
  // handler never sees it and no file stays behind.
  EXPECT_EQ(httpRequest(port, "POST", "/upload", {}, std::string(300 * 1024 + 1, 'a')).status, 413);
  std::string chunk = std::string(100 * 1024, 'b');
  std::string chunked = "POST /upload HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n";
  // Hexadecimal 19000 is 102400, the length of chunk. Three chunks come to exactly 307200 and are
  // still allowed; the fourth goes over the limit.
  for (int i = 0; i < 4; ++i) chunked += "19000\r\n" + chunk + "\r\n";
  EXPECT_EQ(testsupport::parseReply(rawExchange(port, chunked + "0\r\n\r\n")).status, 413);
  fd = testsupport::httpConnect(port);
  testsupport::sendAll(
      fd, "POST /upload HTTP/1.1\r\nContent-Length: 100000\r\n\r\n" + chunk.substr(0, 5000));
  // Waits until the body file exists, so that the disconnect hits an upload in progress. Without
  // this the count of 0 below could be met before the file was ever made.
  ASSERT_TRUE(waitUntil([&] { return filesIn(dir.str()) == 1; }));
  ::close(fd);
  EXPECT_TRUE(waitUntil([&] { return filesIn(dir.str()) == 0; }));
  std::lock_guard lock(mu);
  // Still the two good uploads: none of the three failed ones called the handler.
  EXPECT_EQ(seen.size(), 2u);
}

// A handler's stream: pieces pushed from another thread arrive in order;
// a client that leaves closes the sink; a stopped server ends the stream.
TEST(Server, StreamedResponses) {
  std::mutex mu;
  std::vector<std::shared_ptr<httpd::StreamSink>> sinks;
  httpd::Router r;
  r.add("GET", "/events", [&](const httpd::Request&) {
    httpd::Response resp;
    resp.headers.push_back({"Content-Type", "text/event-stream"});
    resp.stream = [&](std::shared_ptr<httpd::StreamSink> sink) {
      // Sent before the sink is stored, so no other thread can get a piece in ahead of it.
      sink->send("data: first\n\n");
      std::lock_guard lock(mu);
      sinks.push_back(std::move(sink));
    };
    return resp;
  });
  auto server = startServer(std::move(r));
  ASSERT_TRUE(server);
  // Takes the lock because the server's threads add to the vector. Each stream is waited for
  // before the next is opened, so the index of a sink follows the order of the readers.
  auto sinkCount = [&] {
    std::lock_guard lock(mu);
    return sinks.size();
  };

  testsupport::StreamReader a(server->port(), "/events");
  EXPECT_EQ(a.head().status, 200);
  EXPECT_EQ(a.head().header("Content-Type"), "text/event-stream");
  ASSERT_TRUE(waitUntil([&] { return sinkCount() == 1; }));
  EXPECT_EQ(a.waitFor("first"), "data: first\n\n");
  std::thread pusher([&] {
    for (int i = 0; i < 100; ++i) sinks[0]->send("data: " + std::to_string(i) + "\n\n");
    sinks[0]->close();
  });
  // waitFor returns what has arrived since the start of the stream, not just the new part, so want
  // begins with the first piece again.
  std::string all = a.waitFor("data: 99\n\n");
  pusher.join();
  EXPECT_TRUE(a.ended(5s));
  std::string want = "data: first\n\n";
  for (int i = 0; i < 100; ++i) want += "data: " + std::to_string(i) + "\n\n";
  EXPECT_EQ(all, want);
  // A closed sink refuses further pieces through its return value.
  EXPECT_FALSE(sinks[0]->send("late"));

  {
    testsupport::StreamReader b(server->port(), "/events");
    b.waitFor("first");
  }
  ASSERT_TRUE(waitUntil([&] { return sinkCount() == 2; }));
  // The reader's end of the connection went with its scope. The server finds out some time later,
  // hence the polling.
  EXPECT_TRUE(waitUntil([&] { return !sinks[1]->open(); })) << "the client left";

  testsupport::StreamReader c(server->port(), "/events");
  c.waitFor("first");
  ASSERT_TRUE(waitUntil([&] { return sinkCount() == 3; }));
  server->Stop();
  // Not polled: sinks have to be closed by the time Stop returns.
  EXPECT_FALSE(sinks[2]->open());
  EXPECT_FALSE(sinks[2]->send("after the stop"));
  EXPECT_TRUE(c.ended(5s));
}

// A client that stops reading its stream is dropped once its backlog is full.
TEST(Server, AStreamThatIsNotReadIsDropped) {
  std::shared_ptr<httpd::StreamSink> sink;
  std::mutex mu;
  httpd::Router r;
  r.add("GET", "/events", [&](const httpd::Request&) {
    httpd::Response resp;
    resp.stream = [&](std::shared_ptr<httpd::StreamSink> s) {
      std::lock_guard lock(mu);
      sink = std::move(s);
    };
    return resp;
  });
  httpd::Options o;
  o.limits.streamBacklog = 64 * 1024;
  auto server = startServer(std::move(r), o);
  ASSERT_TRUE(server);
  testsupport::StreamReader reader(server->port(), "/events");
  ASSERT_EQ(reader.head().status, 200);
  ASSERT_TRUE(waitUntil([&] {
    std::lock_guard lock(mu);
    return sink != nullptr;
  }));
  std::string piece(16 * 1024, 'x');
  bool refused = false;
  // The socket buffers take in data before the backlog begins to fill, so the number of pieces
  // accepted is not fixed. Four pieces of 16 KiB make up the 64 KiB backlog, and the bound of
  // 10000 ends the loop if no piece is ever refused.
  for (int i = 0; i < 10000 && !refused; ++i) refused = !sink->send(piece);
  EXPECT_TRUE(refused) << "160 MB queued for a client that reads nothing";
  // A refusal is final: the sink is closed, not just full for the moment.
  EXPECT_FALSE(sink->open());
}

TEST(Server, HandlerExceptionsBecome500) {
  httpd::Router r;
  r.add("GET", "/boom",
        [](const httpd::Request&) -> httpd::Response { throw std::runtime_error("boom"); });
  auto server = startServer(std::move(r));
  ASSERT_TRUE(server);
  EXPECT_EQ(httpRequest(server->port(), "GET", "/boom").status, 500);
  // The second request shows that the server goes on serving after a handler has thrown.
  EXPECT_EQ(httpRequest(server->port(), "GET", "/boom").status, 500);
}

TEST(Server, ServesTls) {
  testsupport::TestCerts certs;
  httpd::Options o;
  o.certFile = certs.certFile;
  o.keyFile = certs.keyFile;
  auto server = startServer(echoRouter(), o);
  ASSERT_TRUE(server);
  // The URL uses the name localhost because curl checks it against the certificate, as well as
  // checking the chain against the given CA file.
  std::string url = "https://localhost:" + std::to_string(server->port()) + "/hello/tls";
  auto r = testsupport::runProgram({"/usr/bin/curl", "-sS", "--cacert", certs.caFile, url});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "hello tls ");
  // Plain HTTP to the TLS port gets nowhere, and does not stop the server.
  bool closed = false;
  rawExchange(server->port(), "GET /hello/a HTTP/1.1\r\n\r\n", 5s, &closed);
  EXPECT_TRUE(closed);
  r = testsupport::runProgram({"/usr/bin/curl", "-sS", "--cacert", certs.caFile, url});
  EXPECT_EQ(r.out, "hello tls ");
}

TEST(Server, StartErrorsNameTheAddressOrFile) {
  auto first = startServer(echoRouter());
  ASSERT_TRUE(first);
  httpd::Options taken;
  // address() carries the port actually bound, and first is still listening on it, so the second
  // bind has to fail.
  taken.address = first->address();
  auto second = httpd::Server::Start(taken, echoRouter());
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error().text(),
            "httpd: listen " + first->address() + ": Address already in use");

  struct Case {
    std::string address, cert, key, want;
  };
  // Texts that end in a colon and a space leave out the reason, whose wording comes from
  // elsewhere. The case with a certificate but no key names a file that does not exist, yet
  // expects the complaint about the pair, so that check comes before the file is opened.
  const Case cases[] = {
      {"127.0.0.1", "", "", "httpd: address 127.0.0.1: missing port in address"},
      {"127.0.0.1:http", "", "", "httpd: listen 127.0.0.1:http: "},
      {"192.0.2.1:0", "", "", "httpd: listen 192.0.2.1:0: Cannot assign requested address"},
      {"127.0.0.1:0", "/nonexistent.pem", "", "httpd: TLS needs both a certificate and a key"},
      {"127.0.0.1:0", "/nonexistent.pem", "/nonexistent.key",
       "httpd: certificate /nonexistent.pem: "},
  };
  for (const Case& c : cases) {
    httpd::Options o;
    o.address = c.address;
    o.certFile = c.cert;
    o.keyFile = c.key;
    auto s = httpd::Server::Start(o, echoRouter());
    ASSERT_FALSE(s.has_value()) << c.address;
    // Compares the beginning only: rfind with position 0 can match nowhere else.
    EXPECT_EQ(s.error().text().rfind(c.want, 0), 0u) << s.error().text();
  }
}

// Several servers in one process, on IPv4 and IPv6 and by name.
TEST(Server, SeveralListenersInOneProcess) {
  httpd::Options v6;
  // Port 0 lets the system choose a free port, which port() then reports.
  v6.address = "[::1]:0";
  httpd::Options named;
  named.address = "localhost:0";
  auto a = startServer(echoRouter());
  auto b = startServer(echoRouter(), v6);
  auto c = startServer(echoRouter(), named);
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(b->address(), "[::1]:" + std::to_string(b->port()));
  EXPECT_EQ(httpRequest(a->port(), "GET", "/hello/a").body, "hello a ");
  EXPECT_EQ(httpRequest(b->port(), "GET", "/hello/b", {}, {}, "::1").body, "hello b ");
  // Cut at the last colon, since an IPv6 address contains colons itself. The name localhost may
  // resolve to either family.
  auto host = c->address().substr(0, c->address().rfind(':'));
  // The client takes the address without brackets: "[::1]" has 5 characters, and the 3 from index
  // 1 give "::1".
  if (host.front() == '[') host = host.substr(1, host.size() - 2);
  EXPECT_EQ(httpRequest(c->port(), "GET", "/hello/c", {}, {}, host).body, "hello c ");
  a->Stop();
  // Stopping one server has to leave the others in the process running.
  EXPECT_EQ(httpRequest(b->port(), "GET", "/hello/b", {}, {}, "::1").status, 200);
}

}  // namespace
