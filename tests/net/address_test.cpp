/*
 * Pins how host and port texts are split and joined and how IP addresses are told from names, down
 * to the exact error texts.
 */
#include "net/address.h"

#include <gtest/gtest.h>

namespace net {
namespace {

// An empty `err` marks a case that must succeed. An empty host, as in ":25", is accepted, while an
// IPv6 address needs brackets because its colons would hide where the port starts.
TEST(SplitHostPort, Table) {
  struct Case {
    std::string addr, host, port, err;
  } cases[] = {
      {"mail.example.com:25", "mail.example.com", "25", ""},
      {"127.0.0.1:587", "127.0.0.1", "587", ""},
      {"[::1]:25", "::1", "25", ""},
      {":25", "", "25", ""},
      {"mail.example.com", "", "", "address mail.example.com: missing port in address"},
      {"::1:25", "", "", "address ::1:25: too many colons in address"},
      {"[::1:25", "", "", "address [::1:25: missing ']' in address"},
      {"a]:25", "", "", "address a]:25: unexpected bracket in address"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.addr);
    auto hp = splitHostPort(c.addr);
    if (!c.err.empty()) {
      ASSERT_FALSE(hp);
      EXPECT_EQ(hp.error().text(), c.err);
      continue;
    }
    ASSERT_TRUE(hp) << hp.error().text();
    EXPECT_EQ(hp->host, c.host);
    EXPECT_EQ(hp->port, c.port);
  }
}

TEST(JoinHostPort, BracketsIPv6Only) {
  EXPECT_EQ(joinHostPort("::1", "25"), "[::1]:25");
  EXPECT_EQ(joinHostPort("localhost", "25"), "localhost:25");
}

TEST(isIPLiteral, NamesAndAddresses) {
  EXPECT_TRUE(isIPLiteral("127.0.0.1"));
  EXPECT_TRUE(isIPLiteral("::1"));
  EXPECT_FALSE(isIPLiteral("localhost"));
  // Begins like an address but is a name, so the whole text has to match.
  EXPECT_FALSE(isIPLiteral("127.0.0.1.example"));
}

}  // namespace
}  // namespace net
