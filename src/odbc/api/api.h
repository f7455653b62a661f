#pragma once

// The driver manager's C interface. The unixODBC headers give the scalar
// types, structures and constants; the functions themselves are looked up at
// run time in libodbc.so.2, so the program starts and runs its other tasks on
// a machine without the driver manager.

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include "base/error.h"

namespace odbc::api {

static_assert(sizeof(SQLSMALLINT) == 2 && sizeof(SQLINTEGER) == 4);
static_assert(sizeof(SQLLEN) == 8 && sizeof(SQLULEN) == 8);
static_assert(sizeof(SQLHANDLE) == sizeof(void*));
static_assert(sizeof(SQLWCHAR) == 2, "SQLWCHAR must be a UTF-16 unit");
static_assert(sizeof(SQL_TIMESTAMP_STRUCT) == 16 && sizeof(SQL_DATE_STRUCT) == 6);
static_assert(sizeof(SQLGUID) == 16);

/// The XML column type of some servers; read as wide text.
constexpr SQLSMALLINT SQL_SS_XML = -152;

/// The name the driver manager is loaded by.
inline constexpr const char* kDriverManager = "libodbc.so.2";

// Every entry point the layer calls, wide forms where the API has them.
#define VEMO_ODBC_ENTRY_POINTS(X) \
  X(SQLAllocHandle)               \
  X(SQLFreeHandle)                \
  X(SQLSetEnvAttr)                \
  X(SQLSetConnectAttrW)           \
  X(SQLGetConnectAttrW)           \
  X(SQLDriverConnectW)            \
  X(SQLDisconnect)                \
  X(SQLPrepareW)                  \
  X(SQLNumParams)                 \
  X(SQLDescribeParam)             \
  X(SQLBindParameter)             \
  X(SQLSetStmtAttrW)              \
  X(SQLExecute)                   \
  X(SQLCancel)                    \
  X(SQLRowCount)                  \
  X(SQLNumResultCols)             \
  X(SQLDescribeColW)              \
  X(SQLBindCol)                   \
  X(SQLFetch)                     \
  X(SQLGetData)                   \
  X(SQLCloseCursor)               \
  X(SQLEndTran)                   \
  X(SQLGetDiagRecW)

/// The driver manager's entry points; tests may fill one with fakes.
struct Functions {
// NOLINTNEXTLINE(bugprone-macro-parentheses): the argument is the name being declared
#define VEMO_ODBC_FIELD(name) decltype(&::name) name = nullptr;
  VEMO_ODBC_ENTRY_POINTS(VEMO_ODBC_FIELD)
#undef VEMO_ODBC_FIELD
};

/// Loads the shared library `library` and looks up each entry point once;
/// fails when the library or one of its entry points is missing.
[[nodiscard]] base::Result<Functions> load(const char* library);

/// True for SQL_SUCCESS and SQL_SUCCESS_WITH_INFO.
inline bool succeeded(SQLRETURN ret) { return ret == SQL_SUCCESS || ret == SQL_SUCCESS_WITH_INFO; }

}  // namespace odbc::api
