// Routing, decoding of paths and queries, and the request and response
// records: everything of the server that needs no network.
#include <algorithm>
#include <cctype>

#include "httpd/httpd.h"

namespace httpd {

namespace {

bool equalsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // The cast matters: std::tolower is undefined for negative values, which a plain char
           // above 0x7F can have.
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Returns views into `path`. A path without a leading slash gives an empty list, which match()
// treats as malformed, while "/" gives one empty segment and "/a/" gives "a" and an empty one, so
// a trailing slash makes a different path.
std::vector<std::string_view> splitPath(std::string_view path) {
  std::vector<std::string_view> parts;
  if (path.empty() || path.front() != '/') return parts;
  path.remove_prefix(1);
  while (true) {
    std::size_t slash = path.find('/');
    parts.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return parts;
}

bool isParam(std::string_view segment) {
  // The size test keeps "{}", which has no name, a literal.
  return segment.size() > 2 && segment.front() == '{' && segment.back() == '}';
}

}  // namespace

std::string_view findHeader(const Headers& headers, std::string_view name) {
  for (const auto& h : headers) {
    if (equalsNoCase(h.name, name)) return h.value;
  }
  return {};
}

const std::string& Request::param(std::string_view name) const {
  // A static empty string, so that a missing name can also be returned by reference.
  static const std::string none;
  auto it = params.find(name);
  return it == params.end() ? none : it->second;
}

std::string_view statusText(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 204:
      return "No Content";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 411:
      return "Length Required";
    case 413:
      return "Payload Too Large";
    case 414:
      return "URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 417:
      return "Expectation Failed";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 503:
      return "Service Unavailable";
    default:
      return "";
  }
}

Response Response::make(int status, std::string body, std::string contentType) {
  Response r;
  r.status = status;
  r.body = std::move(body);
  r.headers.push_back({"Content-Type", std::move(contentType)});
  return r;
}

Response Response::text(int status, std::string body) {
  if (body.empty()) body = std::string(statusText(status)) + "\n";
  return make(status, std::move(body), "text/plain; charset=utf-8");
}

Response Response::json(int status, std::string body) {
  return make(status, std::move(body), "application/json");
}

Response& Response::with(std::string name, std::string value) {
  headers.push_back({std::move(name), std::move(value)});
  return *this;
}

std::optional<std::string> percentDecode(std::string_view text, bool plusIsBlank) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      // Both digits must lie inside the text: "%4" is refused, while "%41" has i + 2 = 2 below its
      // size 3 and gives 4 * 16 + 1 = 65, "A". Decoded output is not decoded again, so "%2541"
      // becomes "%41".
      if (i + 2 >= text.size()) return std::nullopt;
      int hi = hexValue(text[i + 1]), lo = hexValue(text[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else if (c == '+' && plusIsBlank) {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

// Splits at "&" and at the first "=" before decoding, so an encoded separator stays part of its
// name or value. "a=1&&b" gives (a, 1) and (b, empty), and repeated names are all kept. One bad
// escape voids the whole query.
std::optional<std::vector<std::pair<std::string, std::string>>> parseQuery(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> pairs;
  while (!query.empty()) {
    std::size_t amp = query.find('&');
    std::string_view part = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (part.empty()) continue;
    std::size_t eq = part.find('=');
    auto name = percentDecode(part.substr(0, eq), true);
    auto value = percentDecode(eq == std::string_view::npos ? "" : part.substr(eq + 1), true);
    if (!name || !value) return std::nullopt;
    pairs.emplace_back(std::move(*name), std::move(*value));
  }
  return pairs;
}

void Router::setGuard(Guard guard) { guard_ = std::move(guard); }

// Routes are tried in the order they were added, so where a literal and a `{name}` pattern both
// fit, the earlier one wins.
void Router::add(std::string method, std::string_view pattern, Handler handler,
                 RouteOptions options) {
  Route route{std::move(method), {}, std::move(handler), std::move(options)};
  for (std::string_view s : splitPath(pattern)) route.segments.emplace_back(s);
  routes_.push_back(std::move(route));
}

// First the path is split and decoded, then the routes are tried in turn until one fits both path
// and method. The returned route points into routes_, so a later add() can invalidate it.
Router::Match Router::match(std::string_view method, std::string_view path) const {
  Match m;
  std::vector<std::string_view> parts = splitPath(path);
  if (parts.empty()) {
    m.status = 400;
    return m;
  }
  std::vector<std::string> decoded;
  decoded.reserve(parts.size());
  for (std::string_view p : parts) {
    auto d = percentDecode(p);
    if (!d) {
      m.status = 400;
      return m;
    }
    decoded.push_back(std::move(*d));
  }
  for (const Route& route : routes_) {
    if (route.segments.size() != decoded.size()) continue;
    // Built afresh for each route, so values taken before a mismatch do not reach the result.
    std::map<std::string, std::string, std::less<>> params;
    bool same = true;
    for (std::size_t i = 0; i < decoded.size() && same; ++i) {
      const std::string& seg = route.segments[i];
      if (isParam(seg)) {
        params[seg.substr(1, seg.size() - 2)] = decoded[i];
      } else {
        // Literal segments compare with the path as sent, so that "%61pi"
        // is not "api".
        same = seg == parts[i];
      }
    }
    if (!same) continue;
    if (route.method != method) {
      if (m.allow.find(route.method) == std::string::npos) {
        m.allow += m.allow.empty() ? route.method : ", " + route.method;
      }
      // Provisional, since a later route may still take this method. With GET and POST added for
      // one path, DELETE comes through here twice and gets 405 with "GET, POST", whereas POST
      // passes the GET route and matches the next.
      m.status = 405;
      continue;
    }
    m.route = &route;
    m.status = 0;
    m.params = std::move(params);
    m.allow.clear();
    return m;
  }
  // Still 404 unless some route fitted the path.
  return m;
}

}  // namespace httpd
