#include "console/console.h"

#include <mutex>

#include "console/api.h"
#include "console/assets.h"
#include "console/auth.h"
#include "console/livelog.h"
#include "console/metrics.h"

namespace console {

namespace {

// Every endpoint but the health check and the page's own files: the token
// when one is set, and for a POST a request from the console's own site.
httpd::Guard makeGuard(std::string token) {
  // Returning nullopt lets the request through; a response ends it there. The token is moved into
  // the closure, so the guard does not depend on the caller's string.
  return [token = std::move(token)](const httpd::Request& req) -> std::optional<httpd::Response> {
    if (!token.empty()) {
      std::string_view auth = req.header("Authorization");
      constexpr std::string_view bearer = "Bearer ";
      // The prefix is compared first, and the short circuit matters: substr throws when its start
      // lies past the end, as it would for a header shorter than "Bearer ".
      if (auth.substr(0, bearer.size()) != bearer ||
          !sameToken(auth.substr(bearer.size()), token)) {
        return errorResponse(401, "a valid token is needed").with("WWW-Authenticate", "Bearer");
      }
    }
    if (req.method == "POST" &&
        isCrossSite(req.header("Origin"), req.header("Host"), req.header("Sec-Fetch-Site"))) {
      return errorResponse(403, "cross-site request refused");
    }
    return std::nullopt;
  };
}

httpd::Response asset(const Asset& a) {
  return httpd::Response::make(200, std::string(a.body), std::string(a.type))
      .with("Cache-Control", "no-cache")
      .with("X-Content-Type-Options", "nosniff")
      .with("Content-Security-Policy",
            "default-src 'self'; connect-src 'self'; frame-ancestors 'none'");
}

// The runtime keeps its callback after the console has stopped, and a job's
// thread may be inside it just then: the callback reaches the live log only
// through this gate, which the console closes before the live log goes.
class WakeGate {
 public:
  explicit WakeGate(LiveLog& live) : live_(&live) {}
  void wake(const std::string& job) {
    std::lock_guard lock(mu_);
    if (live_) live_->wake(job);
  }
  void close() {
    std::lock_guard lock(mu_);
    live_ = nullptr;
  }

 private:
  std::mutex mu_;
  LiveLog* live_;
};

}  // namespace

httpd::Router makeRouter(serv::Runtime& runtime, Api& api, const std::string& token) {
  httpd::Router r;
  r.setGuard(makeGuard(token));
  httpd::RouteOptions open;
  open.open = true;
  // The page holds no data of its own: it asks for the token and sends it
  // with every call of the API.
  for (const Asset& a : assets()) {
    r.add(
        "GET", a.path, [&a](const httpd::Request&) { return asset(a); }, open);
  }
  r.add(
      "GET", "/healthz", [&api](const httpd::Request& q) { return api.health(q); }, open);
  r.add("GET", "/metrics", [&runtime](const httpd::Request&) {
    return httpd::Response::make(200, metrics(runtime), "text/plain; version=0.0.4; charset=utf-8");
  });
  auto bind = [&api](httpd::Response (Api::*fn)(const httpd::Request&) const) {
    return [&api, fn](const httpd::Request& q) { return (api.*fn)(q); };
  };
  r.add("GET", "/api/jobs", bind(&Api::jobs));
  r.add("GET", "/api/jobs/{name}", bind(&Api::job));
  r.add("GET", "/api/jobs/{name}/log", bind(&Api::log));
  r.add("GET", "/api/jobs/{name}/events", bind(&Api::events));
  r.add("POST", "/api/jobs/{name}/run", bind(&Api::run));
  r.add("POST", "/api/jobs/{name}/stop", bind(&Api::stop));
  r.add("POST", "/api/run-all", bind(&Api::runAll));
  r.add("POST", "/api/stop-all", bind(&Api::stopAll));
  return r;
}

struct Console::Parts {
  LiveLog live;
  std::shared_ptr<WakeGate> gate = std::make_shared<WakeGate>(live);
  std::unique_ptr<Api> api;
  std::unique_ptr<httpd::Server> server;
};

base::Result<std::unique_ptr<Console>> Console::Start(serv::Runtime& runtime,
                                                      const Options& options) {
  if (options.token.empty() && !isLoopback(options.address)) {
    return base::fail("console: " + options.address +
                      " is not a loopback address: a token is needed (VEMOSERVER_HTTP_TOKEN_FILE)");
  }
  auto parts = std::make_unique<Parts>();
  parts->api = std::make_unique<Api>(runtime, parts->live);
  httpd::Options server;
  server.address = options.address;
  server.certFile = options.certFile;
  server.keyFile = options.keyFile;
  server.limits = options.limits;
  auto started = httpd::Server::Start(server, makeRouter(runtime, *parts->api, options.token));
  if (!started) return base::fail(started.error());
  parts->server = std::move(*started);
  runtime.setNotify([gate = parts->gate](serv::NotifyEvent event, const std::string& name, int) {
    if (event == serv::NotifyLog || event == serv::NotifyStopped) gate->wake(name);
  });
  bool tls = !options.certFile.empty();
  return std::unique_ptr<Console>(new Console(std::move(parts), tls));
}

Console::Console(std::unique_ptr<Parts> parts, bool tls) : parts_(std::move(parts)), tls_(tls) {}

Console::~Console() { Stop(); }

void Console::Stop() {
  parts_->server->Stop();
  parts_->gate->close();
  parts_->live.stop();
}

const std::string& Console::address() const { return parts_->server->address(); }

}  // namespace console
