#pragma once

// odbc: SQL against ODBC data sources through the driver manager:
// connections, prepared statements with typed arguments, result rows with
// converted column values, transactions, and errors that carry every
// diagnostic record (this header: Conn, Stmt, Rows, Tx, Open, withConn;
// maskSecrets in mask.h). The driver manager's entry points are looked up
// at run time (api/api.h), so the module never links libodbc; it knows no
// job.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace odbc {

class Driver;
class ODBCStmt;
struct Canceller;

/// Bytes of a binary or narrow-text column, or a binary argument.
using Bytes = std::vector<std::uint8_t>;
/// A date or a timestamp; the database side holds it as local wall-clock time.
using Time = std::chrono::sys_time<std::chrono::nanoseconds>;
/// A column value or a statement argument; std::monostate stands for NULL.
using Value = std::variant<std::monostate, bool, std::int32_t, std::int64_t, double, Time,
                           std::string, Bytes>;

/// The result of an operation on a broken connection ("driver: bad connection").
extern const base::Error ErrBadConn;

/// Counts of the handles currently allocated, for finding leaks.
struct Stats {
  int EnvCount = 0;
  int ConnCount = 0;
  int StmtCount = 0;
};

/// The handle counts of the process-wide driver (zeros before its first use).
Stats stats();

class Stmt;
class Tx;

/// One connection to a data source; used by one caller at a time.
class Conn {
 public:
  Conn(Driver& driver, void* handle) : driver_(driver), h_(handle) {}
  ~Conn();
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  /// Prepares `text`; the statement must be closed before the connection.
  [[nodiscard]] base::Result<std::unique_ptr<Stmt>> Prepare(std::string_view text);
  /// Starts a transaction: autocommit is off until it ends.
  [[nodiscard]] base::Result<Tx> Begin();
  /// Rolls back an open transaction, disconnects and frees the handle.
  [[nodiscard]] base::Error Close();
  /// True once the connection was found broken; it must not be reused.
  bool isBad() const { return bad_; }

 private:
  friend class Stmt;
  friend class Rows;
  friend class Tx;

  /// Passes `err` on; when the link broke, marks the connection bad and
  /// gives ErrBadConn.
  base::Error note(base::Error err);
  bool linkDead() const;
  base::Error endTran(short completion);

  Driver& driver_;
  void* h_;          // connection handle, null once closed
  bool tx_ = false;  // a transaction is open
  bool bad_ = false;
};

/// Opens a connection with the connection string `connStr`.
[[nodiscard]] base::Result<std::unique_ptr<Conn>> Open(std::string_view connStr);

/// Opens a connection, runs `op` on it and closes it on every way out. An
/// attempt that ends with ErrBadConn is made again, at most twice, each time
/// on a newly opened connection.
[[nodiscard]] base::Error withConn(std::string_view connStr,
                                   const std::function<base::Error(Conn&)>& op);

/// What a statement without a result set did.
class Result {
 public:
  explicit Result(std::int64_t affected) : rowCount_(affected) {}
  /// Rows the statement changed; -1 when the driver does not tell.
  std::int64_t RowsAffected() const { return rowCount_; }
  /// Not offered by ODBC; always fails.
  [[nodiscard]] base::Result<std::int64_t> LastInsertId() const;

 private:
  std::int64_t rowCount_;
};

class Rows;

/// A prepared statement; one caller at a time may use it.
class Stmt {
 public:
  Stmt(Conn& conn, std::string text, std::shared_ptr<ODBCStmt> prepared);
  ~Stmt();
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;

  /// Runs the statement with `args`, one per parameter marker. Stopping `ctx`
  /// before the statement is sent returns the cancellation error; stopping it
  /// while the driver works asks the driver to cancel.
  [[nodiscard]] base::Result<Result> Exec(const base::Context& ctx, const std::vector<Value>& args);
  /// Runs the query with `args`; the rows must be closed before the connection.
  [[nodiscard]] base::Result<std::unique_ptr<Rows>> Query(const base::Context& ctx,
                                                          const std::vector<Value>& args);
  /// The number of parameter markers.
  int NumInput() const;
  /// Limits the results of later runs to `n` rows (0: no limit), so that the
  /// driver need not read the rest.
  [[nodiscard]] base::Error setMaxRows(std::uint64_t n);
  /// Frees the statement once no open result uses it any more.
  [[nodiscard]] base::Error Close();

 private:
  /// The prepared statement, prepared again when an open result still holds it.
  base::Result<std::shared_ptr<ODBCStmt>> ready(const std::vector<Value>& args);
  /// Runs the statement with `args`; `hook` cancels it when `ctx` stops, as
  /// long as the caller keeps it.
  base::Result<std::shared_ptr<ODBCStmt>> run(const base::Context& ctx,
                                              const std::vector<Value>& args,
                                              std::unique_ptr<std::stop_callback<Canceller>>& hook);

  Conn& conn_;
  std::string text_;
  std::shared_ptr<ODBCStmt> os_;
  std::uint64_t maxRows_ = 0;
  std::mutex mu_;
};

/// The rows of a query, fetched one at a time.
class Rows {
 public:
  Rows(Conn& conn, std::shared_ptr<ODBCStmt> os, base::Context ctx,
       std::unique_ptr<std::stop_callback<Canceller>> cancelHook);
  ~Rows();
  Rows(const Rows&) = delete;
  Rows& operator=(const Rows&) = delete;

  /// The column names.
  std::vector<std::string> Columns() const;
  /// Fetches the next row into `values` (one per column); false at the end.
  [[nodiscard]] base::Result<bool> Next(std::vector<Value>& values);
  /// Closes the cursor and lets the statement go.
  [[nodiscard]] base::Error Close();

 private:
  Conn& conn_;
  std::shared_ptr<ODBCStmt> os_;
  base::Context ctx_;
  std::unique_ptr<std::stop_callback<Canceller>> cancelHook_;
};

/// An open transaction of a connection.
class Tx {
 public:
  explicit Tx(Conn& conn) : conn_(&conn) {}
  [[nodiscard]] base::Error Commit();
  [[nodiscard]] base::Error Rollback();

 private:
  Conn* conn_;
};

}  // namespace odbc
