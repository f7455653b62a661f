/*
 * Owns the ODBC environment and hands out the handles under it. Driver::get builds the one
 * process-wide instance on first use and publishes it in processDriver, where stats can look
 * without starting a setup. Handles are counted as they are allocated and freed, while connection
 * handles may also pass through a small idle list. The mutex guards that list and the counts
 * together, and is not held during calls to the driver manager.
 */
#include "odbc/internal/driver.h"

#include <fmt/format.h>

#include <atomic>

#include "odbc/internal/diag.h"

namespace odbc {
namespace {

std::atomic<Driver*> processDriver{nullptr};

// Connection handles kept for reuse. A fresh handle costs the driver manager
// a large allocation, page faults included, that doubles the cost of a
// pooled reconnect; each running job needs at most one at a time.
constexpr size_t kIdleConnHandles = 8;

// SQLAllocHandle leaves its diagnostics on the parent handle, as the new one does not exist yet. A
// statement's parent is a connection; a connection's is the environment.
SQLSMALLINT parentType(SQLSMALLINT type) {
  return type == SQL_HANDLE_STMT ? SQL_HANDLE_DBC : SQL_HANDLE_ENV;
}

}  // namespace

base::Result<std::unique_ptr<Driver>> Driver::create(const api::Functions& fn) {
  std::unique_ptr<Driver> d(new Driver(fn));
  SQLRETURN ret = fn.SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &d->env_);
  if (!api::succeeded(ret)) {
    // Reset so that the destructor, which runs as d goes out of scope, does not free a handle that
    // was never made. With no handle there are no records to read either, so the error only gives
    // the return code.
    d->env_ = SQL_NULL_HENV;
    return base::fail(fmt::format("SQLAllocHandle(SQL_HANDLE_ENV) failed: ret={}", ret));
  }
  d->count(SQL_HANDLE_ENV, 1);
  // The ODBC version has to be set before any connection handle is allocated under the
  // environment. If one of these calls fails, d is destroyed and frees the environment.
  const std::pair<SQLINTEGER, SQLULEN> attrs[] = {
      {SQL_ATTR_ODBC_VERSION, SQL_OV_ODBC3},
      {SQL_ATTR_CONNECTION_POOLING, SQL_CP_ONE_PER_HENV},
      {SQL_ATTR_CP_MATCH, SQL_CP_RELAXED_MATCH},
  };
  for (const auto& [attr, value] : attrs) {
    // NOLINTNEXTLINE(performance-no-int-to-ptr): ODBC passes integer attributes as pointers
    ret = fn.SQLSetEnvAttr(d->env_, attr, reinterpret_cast<SQLPOINTER>(value), 0);
    if (!api::succeeded(ret))
      return base::fail(newError(fn, "SQLSetEnvAttr", SQL_HANDLE_ENV, d->env_));
  }
  return d;
}

base::Result<Driver*> Driver::get() {
  // Set up once and never freed: job threads may still use the environment
  // while the process ends.
  static const base::Result<Driver*> driver = []() -> base::Result<Driver*> {
    auto fn = api::load(api::kDriverManager);
    if (!fn) return base::fail(fn.error());
    auto d = create(*fn);
    if (!d) return base::fail(d.error());
    processDriver = d->release();
    return processDriver.load();
  }();
  return driver;
}

Driver* Driver::loaded() { return processDriver.load(); }

Driver::~Driver() {
  // Connection handles must go before their environment, which cannot be freed while it has any.
  // They are freed directly because returnConnHandle already took them out of the count.
  for (SQLHDBC h : idleConns_) fn_.SQLFreeHandle(SQL_HANDLE_DBC, h);
  if (env_ != SQL_NULL_HENV) base::ignoreError(freeHandle(SQL_HANDLE_ENV, env_), "in a destructor");
}

base::Result<SQLHANDLE> Driver::allocHandle(SQLSMALLINT type, SQLHANDLE parent) {
  SQLHANDLE h = SQL_NULL_HANDLE;
  SQLRETURN ret = fn_.SQLAllocHandle(type, parent, &h);
  if (!api::succeeded(ret))
    return base::fail(newError(fn_, "SQLAllocHandle", parentType(type), parent));
  count(type, 1);
  return h;
}

base::Error Driver::freeHandle(SQLSMALLINT type, SQLHANDLE h) {
  SQLRETURN ret = fn_.SQLFreeHandle(type, h);
  // An invalid handle has no diagnostic records, so the error is built from the type and the
  // handle's value. The count goes down only after a successful free.
  if (ret == SQL_INVALID_HANDLE) {
    return base::Error(fmt::format("SQLFreeHandle({}, {}) returns SQL_INVALID_HANDLE", type,
                                   reinterpret_cast<std::uintptr_t>(h)));
  }
  if (!api::succeeded(ret)) return newError(fn_, "SQLFreeHandle", type, h);
  count(type, -1);
  return {};
}

base::Result<SQLHDBC> Driver::takeConnHandle() {
  {
    // The lock ends with this block, since allocHandle locks the same mutex again through count.
    // For that reason too the counter is raised directly here.
    std::lock_guard lock(mu_);
    if (!idleConns_.empty()) {
      SQLHDBC h = idleConns_.back();
      idleConns_.pop_back();
      ++stats_.ConnCount;
      return h;
    }
  }
  return allocHandle(SQL_HANDLE_DBC, env_);
}

base::Error Driver::returnConnHandle(SQLHDBC h, bool reusable) {
  if (reusable) {
    std::lock_guard lock(mu_);
    // With eight handles already idle, a ninth falls through to freeHandle, which also lowers the
    // count.
    if (idleConns_.size() < kIdleConnHandles) {
      idleConns_.push_back(h);
      --stats_.ConnCount;
      return {};
    }
  }
  return freeHandle(SQL_HANDLE_DBC, h);
}

void Driver::count(SQLSMALLINT type, int delta) {
  std::lock_guard lock(mu_);
  switch (type) {
    case SQL_HANDLE_ENV:
      stats_.EnvCount += delta;
      break;
    case SQL_HANDLE_DBC:
      stats_.ConnCount += delta;
      break;
    case SQL_HANDLE_STMT:
      stats_.StmtCount += delta;
      break;
  }
}

Stats Driver::stats() const {
  std::lock_guard lock(mu_);
  return stats_;
}

// Uses loaded instead of get, so asking for the counts never loads the library; before the setup
// they are those of a default Stats.
Stats stats() {
  Driver* d = Driver::loaded();
  return d ? d->stats() : Stats{};
}

}  // namespace odbc
