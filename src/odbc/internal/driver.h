#pragma once

#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "odbc/api/api.h"
#include "odbc/odbc.h"

namespace odbc {

/// The process-wide ODBC environment over the driver manager's entry points,
/// with counts of the handles it hands out.
class Driver {
 public:
  /// Allocates an environment with ODBC 3 behaviour, one connection pool per
  /// environment and relaxed pool matching.
  [[nodiscard]] static base::Result<std::unique_ptr<Driver>> create(const api::Functions& fn);
  /// The driver over libodbc.so.2, set up on first use; every later call gets
  /// the same driver, or the same error when it could not be set up.
  [[nodiscard]] static base::Result<Driver*> get();
  /// The process-wide driver if it was set up, else null.
  static Driver* loaded();

  ~Driver();
  Driver(const Driver&) = delete;
  Driver& operator=(const Driver&) = delete;

  const api::Functions& fn() const { return fn_; }
  SQLHENV env() const { return env_; }

  /// Allocates a connection or statement handle under `parent`.
  [[nodiscard]] base::Result<SQLHANDLE> allocHandle(SQLSMALLINT type, SQLHANDLE parent);
  /// Frees a handle allocated by `allocHandle`.
  [[nodiscard]] base::Error freeHandle(SQLSMALLINT type, SQLHANDLE h);
  /// A connection handle for a new connection: one that a closed connection
  /// left, or a new one.
  [[nodiscard]] base::Result<SQLHDBC> takeConnHandle();
  /// Takes back the handle of a closed connection: kept for the next
  /// connection when `reusable` (not connected, in a sound state), else freed.
  [[nodiscard]] base::Error returnConnHandle(SQLHDBC h, bool reusable);
  /// Handle counts; ConnCount counts the handles of open connections only.
  Stats stats() const;

 private:
  explicit Driver(const api::Functions& fn) : fn_(fn) {}
  void count(SQLSMALLINT type, int delta);

  api::Functions fn_;
  SQLHENV env_ = SQL_NULL_HENV;
  mutable std::mutex mu_;
  Stats stats_;
  std::vector<SQLHDBC> idleConns_;
};

/// Opens a connection with `connStr` through `driver`.
[[nodiscard]] base::Result<std::unique_ptr<Conn>> open(Driver& driver, std::string_view connStr);

}  // namespace odbc
