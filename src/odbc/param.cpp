#include <algorithm>
#include <cstring>
#include <ctime>
#include <limits>

#include "odbc/internal/diag.h"
#include "odbc/internal/odbcstmt.h"
#include "odbc/internal/utf16.h"

namespace odbc {
namespace {

constexpr size_t kLongTextUnits = 4000;
constexpr size_t kLongBinaryBytes = 8000;
constexpr SQLSMALLINT kDefaultFractionDigits = 3;

template <typename T>
void store(std::vector<std::uint8_t>& data, const T& v) {
  data.resize(sizeof v);
  std::memcpy(data.data(), &v, sizeof v);
}

// How one argument is sent: its C and SQL types and sizes.
struct Binding {
  SQLSMALLINT cType = 0;
  SQLSMALLINT sqlType = 0;
  SQLULEN size = 0;
  SQLSMALLINT decimal = 0;
};

// The local wall-clock form of `t`, its fraction cut to `digits` digits.
SQL_TIMESTAMP_STRUCT localTimestamp(Time t, SQLSMALLINT digits) {
  auto secs = std::chrono::floor<std::chrono::seconds>(t);
  auto nanos = static_cast<SQLUINTEGER>((t - secs).count());
  std::time_t s = secs.time_since_epoch().count();
  std::tm tm{};
  localtime_r(&s, &tm);
  SQLUINTEGER unit = 1;
  for (int i = digits; i < 9; ++i) unit *= 10;
  return SQL_TIMESTAMP_STRUCT{static_cast<SQLSMALLINT>(tm.tm_year + 1900),
                              static_cast<SQLUSMALLINT>(tm.tm_mon + 1),
                              static_cast<SQLUSMALLINT>(tm.tm_mday),
                              static_cast<SQLUSMALLINT>(tm.tm_hour),
                              static_cast<SQLUSMALLINT>(tm.tm_min),
                              static_cast<SQLUSMALLINT>(tm.tm_sec),
                              nanos / unit * unit};
}

// Fills in how each kind of argument is sent and the bytes that hold it.
struct Binder {
  Parameter& p;
  Binding b;

  void operator()(std::monostate) {
    b = {SQL_C_WCHAR, SQL_WCHAR, 1};
    p.Data.assign(2, 0);
    p.StrLen_or_IndPtr = SQL_NULL_DATA;
  }
  void operator()(bool v) {
    b = {SQL_C_BIT, SQL_BIT};
    store(p.Data, static_cast<unsigned char>(v ? 1 : 0));
  }
  void operator()(std::int32_t v) { (*this)(static_cast<std::int64_t>(v)); }
  void operator()(std::int64_t v) {
    // The 32-bit limits themselves go as 64-bit integers.
    if (v > std::numeric_limits<std::int32_t>::min() &&
        v < std::numeric_limits<std::int32_t>::max()) {
      b = {SQL_C_LONG, SQL_INTEGER};
      store(p.Data, static_cast<SQLINTEGER>(v));
    } else {
      b = {SQL_C_SBIGINT, SQL_BIGINT};
      store(p.Data, static_cast<SQLBIGINT>(v));
    }
  }
  void operator()(double v) {
    b = {SQL_C_DOUBLE, SQL_DOUBLE};
    store(p.Data, v);
  }
  void operator()(Time v) {
    // Only a marker described as a timestamp with a fraction tells the
    // digits: drivers describe markers they know nothing about as text, or
    // as a timestamp without digits, and the fraction would be lost.
    SQLSMALLINT digits = p.isDescribed && p.SQLType == SQL_TYPE_TIMESTAMP && p.Decimal > 0
                             ? std::min<SQLSMALLINT>(p.Decimal, 9)
                             : kDefaultFractionDigits;
    b = {SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, static_cast<SQLULEN>(digits + 20), digits};
    store(p.Data, localTimestamp(v, digits));
  }
  void operator()(const std::string& v) {
    std::u16string units = toUtf16(v);
    SQLSMALLINT sqlType = units.size() >= kLongTextUnits ? SQLSMALLINT{SQL_WLONGVARCHAR}
                          : p.isDescribed                ? p.SQLType
                          : units.size() <= 1            ? SQLSMALLINT{SQL_WVARCHAR}
                                                         : SQLSMALLINT{SQL_WCHAR};
    b = {SQL_C_WCHAR, sqlType, std::max<SQLULEN>(units.size(), 1)};
    p.Data.resize((units.size() + 1) * 2);
    std::memcpy(p.Data.data(), units.c_str(), p.Data.size());
    p.StrLen_or_IndPtr = static_cast<SQLLEN>(units.size() * 2);
  }
  void operator()(const Bytes& v) {
    SQLSMALLINT sqlType = p.isDescribed                 ? p.SQLType
                          : v.size() < kLongBinaryBytes ? SQLSMALLINT{SQL_BINARY}
                                                        : SQLSMALLINT{SQL_LONGVARBINARY};
    b = {SQL_C_BINARY, sqlType, v.size()};
    // One byte at least, so that the driver never sees a null buffer.
    p.Data.assign(v.begin(), v.end());
    if (p.Data.empty()) p.Data.push_back(0);
    p.StrLen_or_IndPtr = static_cast<SQLLEN>(v.size());
  }
};

}  // namespace

base::Error Parameter::bind(const api::Functions& fn, SQLHSTMT h, SQLUSMALLINT idx,
                            const odbc::Value& v) {
  StrLen_or_IndPtr = 0;
  Binder binder{*this, {}};
  std::visit(binder, v);
  const Binding& b = binder.b;
  SQLRETURN ret =
      fn.SQLBindParameter(h, idx, SQL_PARAM_INPUT, b.cType, b.sqlType, b.size, b.decimal,
                          Data.data(), static_cast<SQLLEN>(Data.size()), &StrLen_or_IndPtr);
  if (!api::succeeded(ret)) return newError(fn, "SQLBindParameter", SQL_HANDLE_STMT, h);
  return {};
}

}  // namespace odbc
