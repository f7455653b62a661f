#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "httpd/httpd.h"
#include "serv/runtime.h"

namespace console {

class LiveLog;

/// Rows of a job's log that the API hands out at most at once.
inline constexpr int kMaxTail = 10000;
/// Rows the console shows, as the desktop program does.
inline constexpr int kShownRows = 500;

/// The `tail` argument of a log request: 1 to kMaxTail, kShownRows when
/// absent; nullopt for anything else (a bad number, a bad escape).
std::optional<int> parseTail(std::string_view query);

/// The JSON API over one runtime. Job names come from the path and are
/// looked up among the runtime's jobs only: a name that is not a job is 404
/// and never reaches the file system.
class Api {
 public:
  Api(serv::Runtime& runtime, LiveLog& live) : rt_(runtime), live_(live) {}

  httpd::Response jobs(const httpd::Request& req) const;
  httpd::Response job(const httpd::Request& req) const;
  httpd::Response log(const httpd::Request& req) const;
  /// The job's log as server-sent events: the newest rows, then each new one.
  httpd::Response events(const httpd::Request& req) const;
  httpd::Response run(const httpd::Request& req) const;
  httpd::Response stop(const httpd::Request& req) const;
  httpd::Response runAll(const httpd::Request& req) const;
  httpd::Response stopAll(const httpd::Request& req) const;
  /// The process is up and its runtime answers.
  httpd::Response health(const httpd::Request& req) const;

 private:
  serv::Runtime& rt_;
  LiveLog& live_;
};

/// A JSON error response: {"error": text}.
httpd::Response errorResponse(int status, const std::string& text);

}  // namespace console
