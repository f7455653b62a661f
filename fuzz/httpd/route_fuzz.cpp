// Routes an arbitrary method and target through the console's router and
// parses its query as the API does: a match must name a route of the
// method asked, a {name} parameter never holds a "/" that the path did not
// encode, and the tail argument stays within its bounds.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "console/api.h"
#include "console/console.h"
#include "console/livelog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static serv::Runtime runtime;
  static console::LiveLog live;
  static console::Api api(runtime, live);
  static const httpd::Router router = console::makeRouter(runtime, api, "token");

  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::size_t blank = input.find(' ');
  std::string_view method = input.substr(0, blank);
  std::string_view target = blank == std::string_view::npos ? "" : input.substr(blank + 1);
  std::size_t q = target.find('?');
  std::string_view path = target.substr(0, q);
  std::string_view query = q == std::string_view::npos ? "" : target.substr(q + 1);

  httpd::Router::Match m = router.match(method, path);
  if (m.route && m.route->method != method) std::abort();
  if (m.route && m.status != 0) std::abort();
  if (!m.route && m.status != 400 && m.status != 404 && m.status != 405) std::abort();
  for (const auto& [key, value] : m.params) {
    (void)key;
    // A decoded "/" must come from "%2F" in the path, never from a split.
    if (value.find('/') != std::string::npos && path.find('%') == std::string_view::npos) {
      std::abort();
    }
  }
  if (auto tail = console::parseTail(query); tail && (*tail < 1 || *tail > console::kMaxTail)) {
    std::abort();
  }
  (void)httpd::parseQuery(query);
  return 0;
}
