#include "odbc/internal/diag.h"
#include "odbc/internal/odbcstmt.h"
#include "odbc/odbc.h"

namespace odbc {

Rows::Rows(Conn& conn, std::shared_ptr<ODBCStmt> os, base::Context ctx,
           std::unique_ptr<std::stop_callback<Canceller>> cancelHook)
    : conn_(conn), os_(std::move(os)), ctx_(std::move(ctx)), cancelHook_(std::move(cancelHook)) {}

Rows::~Rows() { base::ignoreError(Close(), "a destructor has no one to tell"); }

std::vector<std::string> Rows::Columns() const {
  std::vector<std::string> names;
  if (!os_) return names;
  for (const auto& c : os_->Cols) names.push_back(c->Name());
  return names;
}

base::Result<bool> Rows::Next(std::vector<Value>& values) {
  if (!os_) return base::fail("sql: Rows are closed");
  const api::Functions& fn = os_->fn();
  // After a stop, whatever the interrupted driver reports ends as the stop.
  auto failed = [&](base::Error err) {
    return base::fail(ctx_.canceled() ? ctx_.err() : conn_.note(std::move(err)));
  };
  SQLRETURN ret = fn.SQLFetch(os_->h);
  if (ret == SQL_NO_DATA) return false;
  if (!api::succeeded(ret)) return failed(newError(fn, "SQLFetch", SQL_HANDLE_STMT, os_->h));
  values.resize(os_->Cols.size());
  for (size_t i = 0; i < os_->Cols.size(); ++i) {
    auto v = os_->Cols[i]->Value(fn, os_->h, static_cast<SQLUSMALLINT>(i + 1));
    if (!v) return failed(v.error());
    values[i] = std::move(*v);
  }
  return true;
}

base::Error Rows::Close() {
  if (!os_) return {};
  // Destroying a stop callback waits for a call of it running on another thread, so no cancel can
  // still be under way when the cursor is closed and the handle released.
  cancelHook_.reset();
  base::Error err = os_->closeCursor();
  base::Error released = os_->release(true);
  os_.reset();
  return err ? conn_.note(err) : released;
}

}  // namespace odbc
