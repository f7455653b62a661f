#pragma once

// console: the service's web console, JSON API, health check and metrics
// over one job runtime, served by httpd; off unless vemorun is asked for it.
// Console (this header), the API (api.h), live job logs (livelog.h), the
// metrics (metrics.h), the access token (auth.h) and the masking of a job's
// secrets (secrets.h). It sees jobs through serv::Runtime only: it knows no
// task kind and no domain module.

#include <memory>
#include <string>

#include "base/error.h"
#include "httpd/httpd.h"
#include "serv/runtime.h"

namespace console {

class Api;

/// How the console is served.
struct Options {
  std::string address = "127.0.0.1:8080";  ///< ADDRESS:PORT
  /// The bearer token every endpoint but /healthz asks for; empty for none,
  /// which only a loopback address allows.
  std::string token;
  std::string certFile;  ///< TLS when both are set
  std::string keyFile;
  httpd::Limits limits;
};

/// The running console. It takes over the runtime's notifications (to
/// follow job logs live), so it starts before any job runs; the callback
/// stays with the runtime, idle once the console has stopped. The console
/// must be stopped before the runtime goes.
class Console {
 public:
  /// Starts serving; fails for a non-loopback address without a token, and
  /// with the server's error (naming the address) when it cannot listen.
  [[nodiscard]] static base::Result<std::unique_ptr<Console>> Start(serv::Runtime& runtime,
                                                                    const Options& options);
  ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  void Stop();
  const std::string& address() const;
  bool tls() const { return tls_; }

 private:
  struct Parts;
  explicit Console(std::unique_ptr<Parts> parts, bool tls);
  std::unique_ptr<Parts> parts_;
  bool tls_;
};

/// The router of the console's endpoints, without a server (for tests and
/// fuzzing of the routing and the arguments).
httpd::Router makeRouter(serv::Runtime& runtime, Api& api, const std::string& token);

}  // namespace console
