#pragma once

// Helpers for running SQL through the layer in tests.

#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "odbc/odbc.h"
#include "support/odbc_peers.h"

namespace odbc {

inline void PrintTo(const Time& t, std::ostream* os) {
  *os << "Time(" << t.time_since_epoch().count() << "ns)";
}

}  // namespace odbc

namespace odbctest {

using odbc::Value;
using Row = std::vector<Value>;

/// Opens a connection through the test driver configuration; throws on failure.
inline std::unique_ptr<odbc::Conn> mustOpen(const std::string& connStr) {
  testsupport::useTestOdbcConfig();
  auto c = odbc::Open(connStr);
  if (!c) throw std::runtime_error("open: " + c.error().text());
  return std::move(*c);
}

/// The rows `sql` affected, or its error.
inline base::Result<std::int64_t> exec(odbc::Conn& c, const std::string& sql,
                                       const std::vector<Value>& args = {},
                                       const base::Context& ctx = base::Context::background()) {
  auto st = c.Prepare(sql);
  if (!st) return base::fail(st.error());
  auto res = (*st)->Exec(ctx, args);
  if (auto err = (*st)->Close()) return base::fail(err);
  if (!res) return base::fail(res.error());
  return res->RowsAffected();
}

/// Runs `sql`; throws when it fails.
inline void mustExec(odbc::Conn& c, const std::string& sql, const std::vector<Value>& args = {}) {
  auto n = exec(c, sql, args);
  if (!n) throw std::runtime_error(sql + ": " + n.error().text());
}

/// Every row of the query `sql`, or the first error.
inline base::Result<std::vector<Row>> query(
    odbc::Conn& c, const std::string& sql, const std::vector<Value>& args = {},
    const base::Context& ctx = base::Context::background()) {
  auto st = c.Prepare(sql);
  if (!st) return base::fail(st.error());
  auto rows = (*st)->Query(ctx, args);
  if (!rows) return base::fail(rows.error());
  std::vector<Row> out;
  for (;;) {
    Row r;
    auto more = (*rows)->Next(r);
    if (!more) return base::fail(more.error());
    if (!*more) break;
    out.push_back(std::move(r));
  }
  if (auto err = (*rows)->Close()) return base::fail(err);
  if (auto err = (*st)->Close()) return base::fail(err);
  return out;
}

inline Value text(const std::string& s) { return Value(s); }
inline Value bytes(const std::string& s) { return Value(odbc::Bytes(s.begin(), s.end())); }

}  // namespace odbctest
