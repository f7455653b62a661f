/*
 * Opens, uses and closes connections on handles borrowed from Driver. A Conn holds its handle from
 * open until Close, which rolls back an open transaction, disconnects and gives the handle back.
 * Two flags steer it: tx_ is set between Begin and endTran, and bad_, once set, is not cleared,
 * stops Prepare and keeps the handle from being reused. withConn wraps the whole cycle and repeats
 * it when the connection turns out to be broken.
 */
#include "odbc/internal/diag.h"
#include "odbc/internal/driver.h"
#include "odbc/internal/odbcstmt.h"
#include "odbc/internal/utf16.h"
#include "odbc/odbc.h"

namespace odbc {

base::Result<std::unique_ptr<Conn>> open(Driver& driver, std::string_view connStr) {
  auto h = driver.takeConnHandle();
  if (!h) return base::fail(h.error());
  std::u16string wide = toUtf16(connStr);
  SQLRETURN ret =
      driver.fn().SQLDriverConnectW(*h, nullptr, reinterpret_cast<SQLWCHAR*>(wide.data()), SQL_NTS,
                                    nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
  if (!api::succeeded(ret)) {
    // The diagnostic records belong to the handle, so they are read before it goes back to the
    // driver, where another thread could take it at once. The failed connect left it unconnected,
    // hence reusable.
    base::Error err = newError(driver.fn(), "SQLDriverConnect", SQL_HANDLE_DBC, *h);
    base::ignoreError(driver.returnConnHandle(*h, true), "the connect error is the one to report");
    return base::fail(err);
  }
  return std::make_unique<Conn>(driver, *h);
}

base::Result<std::unique_ptr<Conn>> Open(std::string_view connStr) {
  auto driver = Driver::get();
  if (!driver) return base::fail(driver.error());
  return open(**driver, connStr);
}

// Runs op on a fresh connection up to three times, going round again only for ErrBadConn, from the
// open or from op. An op may thus run more than once and must tolerate that; any other outcome
// ends the loop.
base::Error withConn(std::string_view connStr, const std::function<base::Error(Conn&)>& op) {
  constexpr int kAttempts = 3;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    auto conn = Open(connStr);
    if (!conn) {
      if (conn.error().is(ErrBadConn)) continue;
      return conn.error();
    }
    base::Error err = op(**conn);
    // The outcome is the operation's: a statement that ran stays done even
    // when the disconnect fails.
    base::ignoreError((*conn)->Close(), "the operation's outcome stands");
    if (!err.is(ErrBadConn)) return err;
  }
  return ErrBadConn;
}

Conn::~Conn() { base::ignoreError(Close(), "a destructor has no one to tell"); }

// Passes an error through, or replaces it with ErrBadConn when the link is gone. A cancellation is
// left as it is, so the caller sees it and the connection stays usable. The driver is asked about
// the link only when the error does not already tell.
base::Error Conn::note(base::Error err) {
  if (err && !base::isCanceled(err) && (err.is(ErrBadConn) || linkDead())) {
    bad_ = true;
    return ErrBadConn;
  }
  return err;
}

bool Conn::linkDead() const {
  // Drivers report a link that broke before the statement reached the server
  // under a general state; the connection itself knows it is dead.
  SQLUINTEGER dead = SQL_CD_FALSE;
  SQLRETURN ret =
      driver_.fn().SQLGetConnectAttrW(h_, SQL_ATTR_CONNECTION_DEAD, &dead, sizeof dead, nullptr);
  // When the driver cannot answer, the link counts as alive and the original error is kept.
  return api::succeeded(ret) && dead == SQL_CD_TRUE;
}

base::Result<std::unique_ptr<Stmt>> Conn::Prepare(std::string_view text) {
  if (bad_) return base::fail(ErrBadConn);
  auto os = ODBCStmt::prepare(driver_, h_, text);
  if (!os) return base::fail(note(os.error()));
  return std::make_unique<Stmt>(*this, std::string(text), std::move(*os));
}

// Switching autocommit off is what starts the transaction. If that fails, the mode of the
// connection is uncertain, so it is marked bad.
base::Result<Tx> Conn::Begin() {
  if (tx_) return base::fail("already in a transaction");
  SQLRETURN ret = driver_.fn().SQLSetConnectAttrW(
      h_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), SQL_IS_UINTEGER);
  if (!api::succeeded(ret)) {
    bad_ = true;
    return base::fail(newError(driver_.fn(), "SQLSetConnectAttr", SQL_HANDLE_DBC, h_));
  }
  tx_ = true;
  return Tx(*this);
}

base::Error Conn::endTran(short completion) {
  if (!tx_) return base::Error("not in a transaction");
  // Cleared before the outcome is known, so that Close does not try to roll back again after a
  // failed commit or rollback.
  tx_ = false;
  const api::Functions& fn = driver_.fn();
  SQLRETURN ret = fn.SQLEndTran(SQL_HANDLE_DBC, h_, completion);
  if (!api::succeeded(ret)) {
    bad_ = true;
    return newError(fn, "SQLEndTran", SQL_HANDLE_DBC, h_);
  }
  // Back to autocommit, otherwise later statements would silently join a new transaction.
  ret = fn.SQLSetConnectAttrW(h_, SQL_ATTR_AUTOCOMMIT,
                              reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), SQL_IS_UINTEGER);
  if (!api::succeeded(ret)) {
    bad_ = true;
    return newError(fn, "SQLSetConnectAttr", SQL_HANDLE_DBC, h_);
  }
  return {};
}

// The order matters: the rollback needs the live connection, and the handle can only go back after
// the disconnect. The first error wins, and any error prevents reuse. Clearing h_ makes a second
// call, such as the destructor's, do nothing.
base::Error Conn::Close() {
  if (h_ == SQL_NULL_HDBC) return {};
  base::Error err;
  if (tx_) err = endTran(SQL_ROLLBACK);
  SQLRETURN ret = driver_.fn().SQLDisconnect(h_);
  const bool disconnected = api::succeeded(ret);
  if (!disconnected && !err) err = newError(driver_.fn(), "SQLDisconnect", SQL_HANDLE_DBC, h_);
  // Only a handle left cleanly by a sound connection serves another one.
  base::Error freeErr = driver_.returnConnHandle(h_, disconnected && !bad_ && !err);
  h_ = SQL_NULL_HDBC;
  return err ? err : freeErr;
}

// Works through the Conn, which must still exist. Once either Commit or Rollback has run, a
// further call gets the "not in a transaction" error.
base::Error Tx::Commit() { return conn_->endTran(SQL_COMMIT); }

base::Error Tx::Rollback() { return conn_->endTran(SQL_ROLLBACK); }

base::Result<std::int64_t> Result::LastInsertId() const { return base::fail("not implemented"); }

}  // namespace odbc
