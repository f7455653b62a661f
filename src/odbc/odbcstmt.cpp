#include "odbc/internal/odbcstmt.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "base/utf8.h"
#include "odbc/internal/diag.h"
#include "odbc/internal/driver.h"
#include "odbc/internal/utf16.h"

namespace odbc {
namespace {

constexpr SQLSMALLINT kNameUnits = 150;
constexpr SQLSMALLINT kMaxNameUnits = std::numeric_limits<SQLSMALLINT>::max();

// The type an unlimited parameter (described with size 0) is sent as.
SQLSMALLINT widened(SQLSMALLINT sqlType) {
  switch (sqlType) {
    case SQL_WVARCHAR:
      return SQL_WLONGVARCHAR;
    case SQL_VARBINARY:
      return SQL_LONGVARBINARY;
    case SQL_VARCHAR:
      return SQL_LONGVARCHAR;
    default:
      return sqlType;
  }
}

// A driver reads a statement up to a NUL (it may take the text as a C
// string) and a conversion to UTF-16 would turn bytes that are not UTF-8
// into U+FFFD: either way it would run another statement than the one
// written, so such a text is never sent.
base::Error checkStatementText(std::string_view text) {
  for (size_t at = 0; at < text.size();) {
    if (text[at] == '\0') {
      return base::Error(
          fmt::format("odbc: the statement holds a NUL byte at offset {}; it is not run", at));
    }
    char32_t rune = 0;
    size_t n = base::decodeUtf8(text.substr(at), rune);
    if (n == 0) {
      return base::Error(
          fmt::format("odbc: the statement is not valid UTF-8 at offset {}; it is not run", at));
    }
    at += n;
  }
  return {};
}

}  // namespace

base::Result<std::shared_ptr<ODBCStmt>> ODBCStmt::prepare(Driver& driver, SQLHDBC dbc,
                                                          std::string_view text) {
  if (base::Error e = checkStatementText(text)) return base::fail(e);
  auto handle = driver.allocHandle(SQL_HANDLE_STMT, dbc);
  if (!handle) return base::fail(handle.error());
  auto os = std::make_shared<ODBCStmt>(driver, *handle);
  const api::Functions& fn = driver.fn();
  std::u16string wide = toUtf16(text);
  SQLRETURN ret = fn.SQLPrepareW(os->h, reinterpret_cast<SQLWCHAR*>(wide.data()),
                                 static_cast<SQLINTEGER>(wide.size()));
  if (!api::succeeded(ret)) return base::fail(newError(fn, "SQLPrepare", SQL_HANDLE_STMT, os->h));
  SQLSMALLINT markers = 0;
  ret = fn.SQLNumParams(os->h, &markers);
  if (!api::succeeded(ret)) return base::fail(newError(fn, "SQLNumParams", SQL_HANDLE_STMT, os->h));
  os->Parameters.resize(static_cast<size_t>(std::max<SQLSMALLINT>(markers, 0)));
  for (size_t i = 0; i < os->Parameters.size(); ++i) {
    Parameter& p = os->Parameters[i];
    SQLSMALLINT nullable = 0;
    // A driver that cannot describe a marker leaves it undescribed.
    ret = fn.SQLDescribeParam(os->h, static_cast<SQLUSMALLINT>(i + 1), &p.SQLType, &p.Size,
                              &p.Decimal, &nullable);
    if (!api::succeeded(ret)) continue;
    p.isDescribed = true;
    if (p.Size == 0) p.SQLType = widened(p.SQLType);
  }
  return os;
}

ODBCStmt::~ODBCStmt() {
  if (h != SQL_NULL_HSTMT)
    base::ignoreError(driver_.freeHandle(SQL_HANDLE_STMT, h), "in a destructor");
}

const api::Functions& ODBCStmt::fn() const { return driver_.fn(); }

std::unique_ptr<CancelHook> ODBCStmt::cancelOnStop(const base::Context& ctx) const {
  if (!ctx.token().stop_possible()) return nullptr;
  return std::make_unique<CancelHook>(ctx.token(), Canceller{&fn(), h});
}

base::Error ODBCStmt::execute(const base::Context& ctx, const std::vector<odbc::Value>& args) {
  for (size_t i = 0; i < args.size(); ++i) {
    if (auto err = Parameters[i].bind(fn(), h, static_cast<SQLUSMALLINT>(i + 1), args[i]))
      return err;
  }
  if (ctx.canceled()) return ctx.err();
  SQLRETURN ret = fn().SQLExecute(h);
  if (api::succeeded(ret) || ret == SQL_NO_DATA) return {};
  // A statement the stop interrupted ends as the stop, not as a failure.
  if (ctx.canceled()) return ctx.err();
  return newError(fn(), "SQLExecute", SQL_HANDLE_STMT, h);
}

base::Error ODBCStmt::setMaxRows(std::uint64_t n) {
  // NOLINTNEXTLINE(performance-no-int-to-ptr): ODBC passes integer attributes as pointers
  SQLRETURN ret = fn().SQLSetStmtAttrW(h, SQL_ATTR_MAX_ROWS, reinterpret_cast<SQLPOINTER>(n), 0);
  if (!api::succeeded(ret)) return newError(fn(), "SQLSetStmtAttr", SQL_HANDLE_STMT, h);
  return {};
}

base::Result<std::int64_t> ODBCStmt::rowCount() {
  SQLLEN n = 0;
  SQLRETURN ret = fn().SQLRowCount(h, &n);
  if (!api::succeeded(ret)) return base::fail(newError(fn(), "SQLRowCount", SQL_HANDLE_STMT, h));
  return n;
}

base::Result<bool> ODBCStmt::hasResultSet() {
  SQLSMALLINT n = 0;
  SQLRETURN ret = fn().SQLNumResultCols(h, &n);
  if (!api::succeeded(ret))
    return base::fail(newError(fn(), "SQLNumResultCols", SQL_HANDLE_STMT, h));
  return n > 0;
}

base::Error ODBCStmt::bindColumns() {
  SQLSMALLINT n = 0;
  SQLRETURN ret = fn().SQLNumResultCols(h, &n);
  if (!api::succeeded(ret)) return newError(fn(), "SQLNumResultCols", SQL_HANDLE_STMT, h);
  if (n <= 0) return base::Error("Stmt did not create a result set");
  Cols.clear();
  Cols.reserve(static_cast<size_t>(n));
  // Columns are bound up to the first one that cannot be; the rest are read
  // with SQLGetData, which must go left to right after the bound ones.
  bool binding = true;
  for (SQLUSMALLINT idx = 1; idx <= static_cast<SQLUSMALLINT>(n); ++idx) {
    auto col = describeColumn(idx);
    if (!col) return col.error();
    if (binding) {
      auto bound = (*col)->Bind(fn(), h, idx);
      if (!bound) return bound.error();
      binding = *bound;
    }
    Cols.push_back(std::move(*col));
  }
  return {};
}

base::Result<std::unique_ptr<Column>> ODBCStmt::describeColumn(SQLUSMALLINT idx) {
  std::u16string name;
  SQLSMALLINT units = kNameUnits, nameLen = 0, sqlType = 0, decimal = 0, nullable = 0;
  SQLULEN size = 0;
  for (;;) {
    name.assign(static_cast<size_t>(units), u'\0');
    SQLRETURN ret = fn().SQLDescribeColW(h, idx, reinterpret_cast<SQLWCHAR*>(name.data()), units,
                                         &nameLen, &sqlType, &size, &decimal, &nullable);
    if (!api::succeeded(ret))
      return base::fail(newError(fn(), "SQLDescribeCol", SQL_HANDLE_STMT, h));
    if (nameLen < units || units == kMaxNameUnits) break;
    // The name did not fit: describe again with room for all of it.
    units = nameLen == kMaxNameUnits ? nameLen : static_cast<SQLSMALLINT>(nameLen + 1);
  }
  name.resize(static_cast<size_t>(std::clamp<SQLSMALLINT>(nameLen, 0, units)));
  return newColumn(fromUtf16(name), sqlType, size);
}

base::Error ODBCStmt::closeCursor() {
  SQLRETURN ret = fn().SQLCloseCursor(h);
  if (!api::succeeded(ret)) return newError(fn(), "SQLCloseCursor", SQL_HANDLE_STMT, h);
  return {};
}

void ODBCStmt::useByRows() {
  std::lock_guard lock(mu_);
  usedByRows_ = true;
}

bool ODBCStmt::isUsedByRows() {
  std::lock_guard lock(mu_);
  return usedByRows_;
}

base::Error ODBCStmt::release(bool byRows) {
  std::lock_guard lock(mu_);
  (byRows ? usedByRows_ : usedByStmt_) = false;
  if (usedByStmt_ || usedByRows_ || h == SQL_NULL_HSTMT) return {};
  base::Error err = driver_.freeHandle(SQL_HANDLE_STMT, h);
  h = SQL_NULL_HSTMT;
  return err;
}

}  // namespace odbc
