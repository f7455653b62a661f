/*
 * Turns the diagnostic records of a failed ODBC call into one error. newError collects the records
 * through diagRecords, checks them for a broken link, and otherwise joins them with Error::text
 * and masks secrets. It has to run before the handle is used again or freed, since a later call on
 * the handle replaces its records.
 */
#include "odbc/internal/diag.h"

#include <fmt/format.h>

#include <stdexcept>

#include "odbc/internal/utf16.h"
#include "odbc/mask.h"
#include "odbc/odbc.h"

namespace odbc {
namespace {

constexpr SQLSMALLINT kMessageUnits = 512;
constexpr std::string_view kLinkFailure = "08S01";

}  // namespace

const base::Error ErrBadConn("driver: bad connection");

std::string Error::text() const {
  std::string out = APIName + ": ";
  for (size_t i = 0; i < Diag.size(); ++i) {
    if (i > 0) out += '\n';
    // The tripled braces print literal braces around the state: state 42S02 with message "no
    // table" gives "{42S02} no table".
    out += fmt::format("{{{}}} {}", Diag[i].State, Diag[i].Message);
  }
  return out;
}

std::vector<DiagRecord> diagRecords(const api::Functions& fn, SQLSMALLINT type, SQLHANDLE h) {
  std::vector<DiagRecord> records;
  for (SQLSMALLINT n = 1;; ++n) {
    // A state is five characters plus the terminating zero. fromUtf16 stops at the first zero, so
    // the unused rest of both buffers drops out.
    std::u16string state(6, u'\0'), message(kMessageUnits, u'\0');
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    SQLRETURN ret =
        fn.SQLGetDiagRecW(type, h, n, reinterpret_cast<SQLWCHAR*>(state.data()), &native,
                          reinterpret_cast<SQLWCHAR*>(message.data()), kMessageUnits, &length);
    // Records are numbered from 1, and SQL_NO_DATA marks the end of the list, so it is tested
    // before the check for failure.
    if (ret == SQL_NO_DATA) break;
    if (!api::succeeded(ret))
      throw std::runtime_error(fmt::format("SQLGetDiagRec failed: ret={}", ret));
    records.push_back({fromUtf16(state), native, fromUtf16(message)});
  }
  return records;
}

base::Error newError(const api::Functions& fn, std::string_view apiName, SQLSMALLINT type,
                     SQLHANDLE h) {
  Error err{std::string(apiName), diagRecords(fn, type, h)};
  for (const DiagRecord& r : err.Diag) {
    // One link failure among several records is enough; the other records are then dropped,
    // because callers look for ErrBadConn to decide on a retry.
    if (r.State == kLinkFailure) return ErrBadConn;
  }
  return base::Error(maskSecrets(err.text()));
}

}  // namespace odbc
