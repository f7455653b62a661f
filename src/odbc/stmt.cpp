#include <fmt/format.h>

#include "odbc/internal/driver.h"
#include "odbc/internal/odbcstmt.h"
#include "odbc/odbc.h"

namespace odbc {
namespace {

constexpr const char* kClosed = "sql: statement is closed";

}  // namespace

Stmt::Stmt(Conn& conn, std::string text, std::shared_ptr<ODBCStmt> prepared)
    : conn_(conn), text_(std::move(text)), os_(std::move(prepared)) {}

Stmt::~Stmt() { base::ignoreError(Close(), "a destructor has no one to tell"); }

// The answer is -1 once the statement is closed, which keeps it apart from 0 for a statement
// without parameters.
int Stmt::NumInput() const { return os_ ? static_cast<int>(os_->Parameters.size()) : -1; }

base::Result<std::shared_ptr<ODBCStmt>> Stmt::ready(const std::vector<Value>& args) {
  if (!os_) return base::fail(kClosed);
  if (args.size() != os_->Parameters.size()) {
    return base::fail(
        fmt::format("sql: expected {} arguments, got {}", os_->Parameters.size(), args.size()));
  }
  if (os_->isUsedByRows()) {
    // The open result keeps the old handle; this run gets a new one.
    base::ignoreError(os_->release(false), "the open result frees the old handle");
    os_.reset();
    auto os = ODBCStmt::prepare(conn_.driver_, conn_.h_, text_);
    if (!os) return base::fail(conn_.note(os.error()));
    os_ = std::move(*os);
    // The row limit was set on the old handle, so a nonzero one is applied again to the new one.
    if (maxRows_ != 0) {
      if (auto err = os_->setMaxRows(maxRows_)) return base::fail(conn_.note(err));
    }
  }
  return os_;
}

base::Error Stmt::setMaxRows(std::uint64_t n) {
  std::lock_guard lock(mu_);
  if (!os_) return base::Error(kClosed);
  maxRows_ = n;
  return conn_.note(os_->setMaxRows(n));
}

// Expects mu_ to be held. The hook goes out through a parameter because it must outlive this call:
// Exec keeps it until the count is read, and Query hands it to the Rows.
base::Result<std::shared_ptr<ODBCStmt>> Stmt::run(const base::Context& ctx,
                                                  const std::vector<Value>& args,
                                                  std::unique_ptr<CancelHook>& hook) {
  auto os = ready(args);
  if (!os) return os;
  // Armed before execute, so that a stop can interrupt the execution itself.
  hook = (*os)->cancelOnStop(ctx);
  if (auto err = (*os)->execute(ctx, args)) return base::fail(conn_.note(err));
  return os;
}

base::Result<Result> Stmt::Exec(const base::Context& ctx, const std::vector<Value>& args) {
  std::lock_guard lock(mu_);
  std::unique_ptr<CancelHook> hook;
  auto os = run(ctx, args, hook);
  if (!os) return base::fail(os.error());
  ODBCStmt& s = **os;
  // The count is read before the cursor is closed, while the handle still stands at this
  // execution's result.
  auto count = s.rowCount();
  if (!count) return base::fail(conn_.note(count.error()));
  // A statement that made a result set leaves no open cursor behind.
  if (auto cols = s.hasResultSet(); cols && *cols) {
    base::ignoreError(s.closeCursor(), "the statement ran; the cursor closes with the handle");
  }
  return Result(*count);
}

base::Result<std::unique_ptr<Rows>> Stmt::Query(const base::Context& ctx,
                                                const std::vector<Value>& args) {
  std::lock_guard lock(mu_);
  std::unique_ptr<CancelHook> hook;
  auto os = run(ctx, args, hook);
  if (!os) return base::fail(os.error());
  // On failure here the handle has not yet been marked as used by rows, so closing the cursor
  // leaves it for the next run to use again.
  if (auto err = (*os)->bindColumns()) {
    base::ignoreError((*os)->closeCursor(), "the describe error is the one to report");
    return base::fail(conn_.note(err));
  }
  (*os)->useByRows();
  // The hook moves along with the result, so a stop on ctx still reaches the driver during later
  // fetches.
  return std::make_unique<Rows>(conn_, *os, ctx, std::move(hook));
}

base::Error Stmt::Close() {
  std::lock_guard lock(mu_);
  if (!os_) return {};
  base::Error err = os_->release(false);
  os_.reset();
  return err;
}

}  // namespace odbc
