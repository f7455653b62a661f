#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "odbc/api/api.h"

namespace odbc {

/// One diagnostic record of a handle.
struct DiagRecord {
  std::string State;
  SQLINTEGER NativeError = 0;
  std::string Message;
};

/// A failed ODBC call and the diagnostic records it left.
struct Error {
  std::string APIName;
  std::vector<DiagRecord> Diag;

  /// "<APIName>: " and one "{state} message" line per record.
  std::string text() const;
};

/// Every diagnostic record of `h`, in order. A failure of the driver manager
/// to report them is an unexpected failure (thrown).
std::vector<DiagRecord> diagRecords(const api::Functions& fn, SQLSMALLINT type, SQLHANDLE h);

/// The error of `apiName` failing on `h`: ErrBadConn when a record reports a
/// communication link failure, else the records' text with passwords masked.
base::Error newError(const api::Functions& fn, std::string_view apiName, SQLSMALLINT type,
                     SQLHANDLE h);

}  // namespace odbc
