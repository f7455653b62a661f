#pragma once

#include <memory>
#include <mutex>
#include <stop_token>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "odbc/api/api.h"
#include "odbc/internal/column.h"
#include "odbc/odbc.h"

namespace odbc {

/// A parameter marker as the driver described it, and the value bound to it.
struct Parameter {
  SQLSMALLINT SQLType = 0;
  SQLSMALLINT Decimal = 0;
  SQLULEN Size = 0;
  bool isDescribed = false;
  std::vector<std::uint8_t> Data;  // the bound value, kept alive while bound
  SQLLEN StrLen_or_IndPtr = 0;

  /// Binds `v` to the marker at position `idx` (from 1).
  [[nodiscard]] base::Error bind(const api::Functions& fn, SQLHSTMT h, SQLUSMALLINT idx,
                                 const odbc::Value& v);
};

/// Asks the driver to stop the statement that runs on `h`.
struct Canceller {
  const api::Functions* fn;
  SQLHSTMT h;
  void operator()() const { fn->SQLCancel(h); }
};

/// While alive, cancels the statement when its context is stopped.
using CancelHook = std::stop_callback<Canceller>;

/// A prepared statement handle, shared by its statement and the open result
/// made from it; the handle is freed when neither uses it any more.
class ODBCStmt {
 public:
  /// Allocates a statement handle on `dbc`, prepares `text` and describes its
  /// parameter markers.
  [[nodiscard]] static base::Result<std::shared_ptr<ODBCStmt>> prepare(Driver& driver, SQLHDBC dbc,
                                                                       std::string_view text);
  ODBCStmt(Driver& driver, SQLHSTMT handle) : h(handle), driver_(driver) {}
  ~ODBCStmt();
  ODBCStmt(const ODBCStmt&) = delete;
  ODBCStmt& operator=(const ODBCStmt&) = delete;

  const api::Functions& fn() const;
  /// A hook that cancels this statement when `ctx` is stopped; null when
  /// `ctx` can never stop.
  std::unique_ptr<CancelHook> cancelOnStop(const base::Context& ctx) const;
  /// Binds `args` and executes; a `ctx` already stopped gives its error and
  /// sends nothing.
  [[nodiscard]] base::Error execute(const base::Context& ctx, const std::vector<odbc::Value>& args);
  [[nodiscard]] base::Error setMaxRows(std::uint64_t n);
  [[nodiscard]] base::Result<std::int64_t> rowCount();
  /// True when the execution made a result set.
  [[nodiscard]] base::Result<bool> hasResultSet();
  /// Describes the result columns and binds those that can be bound.
  [[nodiscard]] base::Error bindColumns();
  [[nodiscard]] base::Error closeCursor();

  /// Notes that an open result now uses the handle.
  void useByRows();
  bool isUsedByRows();
  /// Ends the use by the statement or by its result; frees the handle when
  /// neither uses it.
  [[nodiscard]] base::Error release(bool byRows);

  SQLHSTMT h;
  std::vector<Parameter> Parameters;
  std::vector<std::unique_ptr<Column>> Cols;

 private:
  base::Result<std::unique_ptr<Column>> describeColumn(SQLUSMALLINT idx);

  std::mutex mu_;
  bool usedByStmt_ = true;
  bool usedByRows_ = false;
  Driver& driver_;
};

}  // namespace odbc
