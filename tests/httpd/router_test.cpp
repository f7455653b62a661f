// Routing and the decoding of paths and queries, without a network.
#include <gtest/gtest.h>

#include "httpd/httpd.h"

namespace {

// Checks route matching, query decoding and header lookup by calling the httpd functions directly,
// mostly with tables of inputs and expected results. demoRouter supplies a small set of routes
// whose handlers are not run, since match only reports the route, its parameters or an error
// status. Where it matters which of two routes was chosen, the test calls the matched handler
// itself.
httpd::Router demoRouter() {
  httpd::Router r;
  auto ok = [](const httpd::Request&) { return httpd::Response::text(200); };
  r.add("GET", "/api/jobs", ok);
  r.add("GET", "/api/jobs/{name}", ok);
  r.add("GET", "/api/jobs/{name}/log", ok);
  r.add("POST", "/api/jobs/{name}/run", ok);
  r.add("GET", "/", ok);
  return r;
}

TEST(Router, MatchesMethodAndPath) {
  struct Case {
    std::string method, path;
    int status;         // 0: matched
    std::string name;   // the {name} parameter when matched
    std::string allow;  // for 405
  };
  const Case cases[] = {
      {"GET", "/api/jobs", 0, "", ""},
      {"GET", "/", 0, "", ""},
      {"GET", "/api/jobs/orders.json", 0, "orders.json", ""},
      {"GET", "/api/jobs/orders.json/log", 0, "orders.json", ""},
      {"POST", "/api/jobs/a%20b.json/run", 0, "a b.json", ""},
      // An encoded slash stays inside its segment: a name, never a path.
      {"GET", "/api/jobs/..%2Fetc%2Fpasswd", 0, "../etc/passwd", ""},
      {"GET", "/api/jobs/%2e%2e", 0, "..", ""},
      {"GET", "/api/jobs/../jobs", 404, "", ""},
      {"GET", "/api/jobs/", 0, "", ""},  // an empty name, for the handler to refuse
      {"GET", "/api/jobs/a/b", 404, "", ""},
      {"GET", "/api/nothing", 404, "", ""},
      {"GET", "/%61pi/jobs", 404, "", ""},  // literal segments are compared as sent
      {"DELETE", "/api/jobs/a.json", 405, "", "GET"},
      {"BREW", "/api/jobs", 405, "", "GET"},
      {"GET", "/api/jobs/a.json/run", 405, "", "POST"},
      {"GET", "/api/jobs/%zz", 400, "", ""},
      {"GET", "/api/jobs/%4", 400, "", ""},
      {"GET", "api/jobs", 400, "", ""},
      {"GET", "", 400, "", ""},
      {"GET", "*", 400, "", ""},
      {"GET", "/api/jobs/%ff%fe", 0, "\xff\xfe", ""},  // bytes, not text: the handler decides
  };
  httpd::Router r = demoRouter();
  for (const Case& c : cases) {
    auto m = r.match(c.method, c.path);
    EXPECT_EQ(m.status, c.status) << c.method << " " << c.path;
    // A route is given exactly when the status is 0, so callers must look at the status before
    // they use it.
    EXPECT_EQ(m.route != nullptr, c.status == 0) << c.path;
    if (c.status == 0) {
      auto it = m.params.find("name");
      // A route without {name} has no such entry, which the table writes as an empty name, the
      // same as for "/api/jobs/".
      EXPECT_EQ(it == m.params.end() ? "" : it->second, c.name) << c.path;
    }
    EXPECT_EQ(m.allow, c.allow) << c.method << " " << c.path;
  }
}

TEST(Router, FirstRouteOfAPathWinsAndAllowListsEveryMethod) {
  httpd::Router r;
  int which = 0;
  r.add("GET", "/x/{a}", [&](const httpd::Request&) {
    which = 1;
    return httpd::Response::text(200);
  });
  r.add("GET", "/x/fixed", [&](const httpd::Request&) {
    which = 2;
    return httpd::Response::text(200);
  });
  r.add("PUT", "/x/{a}", [](const httpd::Request&) { return httpd::Response::text(200); });
  // Both GET routes fit this path. The one added first wins, although the second spells the path
  // out literally.
  auto m = r.match("GET", "/x/fixed");
  ASSERT_NE(m.route, nullptr);
  m.route->handler({});
  EXPECT_EQ(which, 1);
  // GET is named once although two GET routes fit the path.
  EXPECT_EQ(r.match("POST", "/x/fixed").allow, "GET, PUT");
}

TEST(Query, DecodesPairsInOrder) {
  struct Case {
    std::string query;
    // No value means that the query is malformed and is refused as a whole.
    std::optional<std::vector<std::pair<std::string, std::string>>> want;
  };
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  // In "q=a+b%2Bc" the bare plus becomes a space and %2B becomes a plus, giving "a b+c". Undoing
  // the escapes first would turn both into spaces. In "a=1&&b" the empty piece is dropped and b
  // gets an empty value.
  const Case cases[] = {
      {"", Pairs{}},
      {"tail=5", Pairs{{"tail", "5"}}},
      {"tail=5&tail=6", Pairs{{"tail", "5"}, {"tail", "6"}}},
      {"a=1&&b", Pairs{{"a", "1"}, {"b", ""}}},
      {"q=a+b%2Bc", Pairs{{"q", "a b+c"}}},
      {"x=%", std::nullopt},
      {"x=%g0", std::nullopt},
      {"%zz=1", std::nullopt},
      {"=1", Pairs{{"", "1"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(httpd::parseQuery(c.query), c.want) << c.query;
}

TEST(Headers, LookupIgnoresCaseAndTakesTheFirst) {
  httpd::Headers h = {{"Content-Type", "a"}, {"content-type", "b"}, {"X", ""}};
  EXPECT_EQ(httpd::findHeader(h, "CONTENT-TYPE"), "a");
  EXPECT_EQ(httpd::findHeader(h, "x"), "");
  // A missing header and an empty one both give "", so the result cannot tell them apart.
  EXPECT_EQ(httpd::findHeader(h, "missing"), "");
}

}  // namespace
