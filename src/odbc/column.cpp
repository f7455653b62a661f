/*
 * Turns the columns of a fetched row into values. newColumn picks, from the SQL type and column
 * size, the C type to read and one of three column classes. Bind registers a column's own buffer
 * with the driver where that is possible, so it has to come before the fetch whose row Value then
 * reads. Value takes the bytes from that buffer or asks for them with SQLGetData, and decode
 * converts them. Values too long for their buffer, or of unknown size, go through readPiecewise,
 * which collects them chunk by chunk up to kMaxValueBytes.
 */
#include "odbc/internal/column.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <ctime>

#include "odbc/internal/diag.h"
#include "odbc/internal/utf16.h"

namespace odbc {
namespace {

constexpr SQLLEN kChunkBytes = 1024;
constexpr SQLULEN kMaxBoundSize = 1024;
constexpr std::string_view kTruncated = "01004";

// Copies the bytes out instead of casting the pointer, because a byte buffer promises neither the
// alignment nor the object type of T. The caller must have at least sizeof(T) bytes at p.
template <typename T>
T load(const std::uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The instant of a wall-clock time in the local time zone.
Time localTime(int year, int month, int day, int hour, int minute, int second, long nanos) {
  std::tm t{};
  // std::tm counts years from 1900 and months from 0, so 2024-03-05 is stored as year 124, month
  // 2, day 5.
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  // A negative flag makes mktime work out from the zone rules whether daylight saving time applies
  // on that date; 0 would read summer times as standard time.
  t.tm_isdst = -1;
  std::time_t s = std::mktime(&t);
  return Time(std::chrono::seconds(s)) + std::chrono::nanoseconds(nanos);
}

// Gives the 8-4-4-4-12 form in lower case. The first three fields are integers and are printed by
// value with leading zeros, so a Data1 of 0x1f becomes 0000001f; the last eight bytes are printed
// in memory order.
std::string guidText(const SQLGUID& g) {
  return fmt::format("{:08x}-{:04x}-{:04x}-{:02x}{:02x}-{:02x}{:02x}{:02x}{:02x}{:02x}{:02x}",
                     g.Data1, g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3],
                     g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
}

// The byte size of a fixed-size C type, 0 for the variable-width ones.
SQLLEN fixedSize(SQLSMALLINT cType) {
  // The result serves both as the buffer size and as the exact length BindableColumn::Value
  // demands from the driver, so a C type added here must also get a case in decode.
  switch (cType) {
    case SQL_C_BIT:
      return 1;
    case SQL_C_LONG:
      return 4;
    case SQL_C_SBIGINT:
    case SQL_C_DOUBLE:
      return 8;
    case SQL_C_DATE:
      return sizeof(SQL_DATE_STRUCT);
    case SQL_C_TYPE_TIMESTAMP:
      return sizeof(SQL_TIMESTAMP_STRUCT);
    case SQL_C_GUID:
      return sizeof(SQLGUID);
    default:
      return 0;
  }
}

// Bytes of the zero after text of the C type in a buffer.
SQLLEN terminatorBytes(SQLSMALLINT cType) {
  return cType == SQL_C_WCHAR ? 2 : cType == SQL_C_CHAR ? 1 : 0;
}

// SQL_SUCCESS_WITH_INFO may carry other warnings as well, so all records are searched for the
// truncation state. Call it right after the read in question: the next ODBC call on the handle
// replaces its records.
bool truncated(const api::Functions& fn, SQLHSTMT h) {
  for (const DiagRecord& r : diagRecords(fn, SQL_HANDLE_STMT, h)) {
    if (r.State == kTruncated) return true;
  }
  return false;
}

/// A column of a type the layer does not read; its value fails.
class UnsupportedColumn : public BaseColumn {
 public:
  // The C type 0 is a mere placeholder, since Value fails before anything is decoded. The column
  // can still be created and named, and the error appears only when its value is asked for.
  UnsupportedColumn(std::string name, SQLSMALLINT sqlType)
      : BaseColumn(std::move(name), 0), sqlType_(sqlType) {}
  base::Result<bool> Bind(const api::Functions&, SQLHSTMT, SQLUSMALLINT) override { return false; }
  base::Result<odbc::Value> Value(const api::Functions&, SQLHSTMT, SQLUSMALLINT) override {
    return base::fail(fmt::format("unsupported column type {}", sqlType_));
  }

 private:
  SQLSMALLINT sqlType_;
};

// A text or binary column: bound to a buffer of `bufferBytes` when its size
// is known and small, else read piecewise.
std::unique_ptr<Column> variableWidth(std::string name, SQLSMALLINT cType, SQLULEN size,
                                      SQLLEN bufferBytes) {
  // A size of 0 means that no usable limit is known. The limit counts characters for text, so a
  // wide column of 1024 characters is still bound, with a buffer of 2050 bytes.
  if (size == 0 || size > kMaxBoundSize) {
    return std::make_unique<NonBindableColumn>(std::move(name), cType);
  }
  return std::make_unique<BindableColumn>(std::move(name), cType, bufferBytes, true);
}

}  // namespace

std::unique_ptr<Column> newColumn(std::string name, SQLSMALLINT sqlType, SQLULEN size) {
  // The lambda moves name out by reference, so it may run only once per call; each case returns
  // straight away, which keeps to that.
  auto fixed = [&](SQLSMALLINT cType) {
    return std::make_unique<BindableColumn>(std::move(name), cType, fixedSize(cType), false);
  };
  const auto chars = static_cast<SQLLEN>(size);
  switch (sqlType) {
    case SQL_BIT:
      return fixed(SQL_C_BIT);
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER:
      return fixed(SQL_C_LONG);
    case SQL_BIGINT:
      return fixed(SQL_C_SBIGINT);
    case SQL_NUMERIC:
    case SQL_DECIMAL:
    case SQL_FLOAT:
    case SQL_REAL:
    case SQL_DOUBLE:
      return fixed(SQL_C_DOUBLE);
    case SQL_TYPE_DATE:
      return fixed(SQL_C_DATE);
    case SQL_TYPE_TIMESTAMP:
      return fixed(SQL_C_TYPE_TIMESTAMP);
    case SQL_GUID:
      return fixed(SQL_C_GUID);
    case SQL_CHAR:
    case SQL_VARCHAR:
      // The buffer has room for the terminating zero that the driver writes after text: size 10
      // needs 11 bytes here, 22 for wide text and 10 for binary, which has no terminator.
      return variableWidth(std::move(name), SQL_C_CHAR, size, chars + 1);
    case SQL_WCHAR:
    case SQL_WVARCHAR:
      return variableWidth(std::move(name), SQL_C_WCHAR, size, 2 * chars + 2);
    case SQL_BINARY:
    case SQL_VARBINARY:
      return variableWidth(std::move(name), SQL_C_BINARY, size, chars);
    case SQL_LONGVARCHAR:
      return std::make_unique<NonBindableColumn>(std::move(name), SQL_C_CHAR);
    case SQL_WLONGVARCHAR:
    case api::SQL_SS_XML:
      return std::make_unique<NonBindableColumn>(std::move(name), SQL_C_WCHAR);
    case SQL_LONGVARBINARY:
      return std::make_unique<NonBindableColumn>(std::move(name), SQL_C_BINARY);
    default:
      return std::make_unique<UnsupportedColumn>(std::move(name), sqlType);
  }
}

// Only text and binary use n. The fixed-size cases read as many bytes as their type has, so the
// caller must have checked the length first. SQL_C_CHAR has no case of its own and comes back as
// raw bytes, like binary.
base::Result<odbc::Value> BaseColumn::decode(const std::uint8_t* p, SQLLEN n) const {
  switch (cType_) {
    case SQL_C_BIT:
      return odbc::Value(p[0] != 0);
    case SQL_C_LONG:
      return odbc::Value(load<std::int32_t>(p));
    case SQL_C_SBIGINT:
      return odbc::Value(load<std::int64_t>(p));
    case SQL_C_DOUBLE:
      return odbc::Value(load<double>(p));
    case SQL_C_DATE: {
      auto d = load<SQL_DATE_STRUCT>(p);
      return odbc::Value(localTime(d.year, d.month, d.day, 0, 0, 0, 0));
    }
    case SQL_C_TYPE_TIMESTAMP: {
      auto t = load<SQL_TIMESTAMP_STRUCT>(p);
      return odbc::Value(localTime(t.year, t.month, t.day, t.hour, t.minute, t.second, t.fraction));
    }
    case SQL_C_GUID:
      return odbc::Value(guidText(load<SQLGUID>(p)));
    case SQL_C_WCHAR: {
      std::u16string units(static_cast<size_t>(n) / 2, u'\0');
      // An empty value may arrive with a null p, from the data() of an empty vector, and memcpy
      // must not be given a null pointer even for zero bytes.
      if (!units.empty()) std::memcpy(units.data(), p, units.size() * 2);
      return odbc::Value(fromUtf16(units));
    }
    default:
      return odbc::Value(Bytes(p, p + n));
  }
}

base::Error BaseColumn::badLength(SQLLEN len, SQLLEN bufferBytes) const {
  return base::Error(
      fmt::format("odbc: column \"{}\": driver returned length {} for a buffer of {} bytes", name_,
                  len, bufferBytes));
}

BindableColumn::BindableColumn(std::string name, SQLSMALLINT cType, SQLLEN size, bool variableWidth)
    : BaseColumn(std::move(name), cType),
      IsVariableWidth(variableWidth),
      Size(size),
      Buffer(size) {}

// The driver keeps the addresses of Buffer and Len and writes to them on each fetch. While the
// column is bound, the object must therefore stay where it is and Buffer must not be resized.
base::Result<bool> BindableColumn::Bind(const api::Functions& fn, SQLHSTMT h, SQLUSMALLINT idx) {
  SQLRETURN ret = fn.SQLBindCol(h, idx, cType_, Buffer.data(), Size, &Len);
  if (!api::succeeded(ret)) return base::fail(newError(fn, "SQLBindCol", SQL_HANDLE_STMT, h));
  IsBound = true;
  return true;
}

base::Result<odbc::Value> BindableColumn::Value(const api::Functions& fn, SQLHSTMT h,
                                                SQLUSMALLINT idx) {
  // A bound column already has its data and length from the fetch. An unbound one of fixed size is
  // read here into the same two members, so the checks below serve both.
  if (!IsBound) {
    if (IsVariableWidth) return readPiecewise(fn, h, idx);
    SQLRETURN ret = fn.SQLGetData(h, idx, cType_, Buffer.data(), Size, &Len);
    if (!api::succeeded(ret)) return base::fail(newError(fn, "SQLGetData", SQL_HANDLE_STMT, h));
  }
  // This test has to come before the length checks, because the null marker is a negative number
  // and would be reported as a bad length.
  if (Len == SQL_NULL_DATA) return odbc::Value();
  if (!IsVariableWidth) {
    if (Len != Size) return base::fail(badLength(Len, Size));
    return decode(Buffer.data(), Len);
  }
  // For a text column of size 10 the buffer has 11 bytes and room is 10. A Len of 10 is decoded in
  // place, while 15 means that only the first 10 bytes are there.
  const SQLLEN room = Size - terminatorBytes(cType_);
  // A value longer than the column size said was cut short in the buffer:
  // read it whole from the driver.
  if (Len > room || Len == SQL_NO_TOTAL) return readPiecewise(fn, h, idx);
  if (Len < 0) return base::fail(badLength(Len, Size));
  return decode(Buffer.data(), Len);
}

base::Result<odbc::Value> BaseColumn::readPiecewise(const api::Functions& fn, SQLHSTMT h,
                                                    SQLUSMALLINT idx) const {
  const SQLLEN term = terminatorBytes(cType_);
  std::vector<std::uint8_t> buffer(kChunkBytes);
  std::vector<std::uint8_t> data;
  auto tooLong = [&] {
    return base::Error(
        fmt::format("odbc: column \"{}\": value longer than {} bytes", name_, kMaxValueBytes));
  };
  for (;;) {
    const auto bufferBytes = static_cast<SQLLEN>(buffer.size());
    SQLLEN ind = 0;
    SQLRETURN ret = fn.SQLGetData(h, idx, cType_, buffer.data(), bufferBytes, &ind);
    // The driver has nothing more to give, so the chunks gathered so far are the whole value.
    if (ret == SQL_NO_DATA) break;
    if (!api::succeeded(ret)) return base::fail(newError(fn, "SQLGetData", SQL_HANDLE_STMT, h));
    if (ind == SQL_NULL_DATA) return odbc::Value();
    const SQLLEN chunk = bufferBytes - term;
    // Without truncation this is the last chunk, and ind must be its exact length. A negative ind,
    // SQL_NO_TOTAL included, or one beyond the usable room is refused before it is used to copy.
    if (ret == SQL_SUCCESS || !truncated(fn, h)) {
      if (ind < 0 || ind > chunk) return base::fail(badLength(ind, bufferBytes));
      data.insert(data.end(), buffer.begin(), buffer.begin() + ind);
      break;
    }
    // A truncated read fills the usable room, so a smaller total contradicts the warning.
    if (ind != SQL_NO_TOTAL && ind < chunk) return base::fail(badLength(ind, bufferBytes));
    if (static_cast<SQLLEN>(data.size()) + chunk > kMaxValueBytes) return base::fail(tooLong());
    // Only chunk bytes are kept, leaving out the terminator that the driver puts at the end of
    // each piece of text.
    data.insert(data.end(), buffer.begin(), buffer.begin() + chunk);
    if (ind != SQL_NO_TOTAL) {
      // ind counts what was left before this call. For 5000 bytes of narrow text the first call
      // yields 1023, so 3977 remain and the buffer grows to 3980, enough for the rest and its
      // terminator in one more call. With SQL_NO_TOTAL the buffer keeps its size and the loop goes
      // on.
      const SQLLEN remaining = ind - chunk;
      // Checked before the resize, so that a huge length reported by the driver cannot cause a
      // huge allocation.
      if (remaining > kMaxValueBytes - static_cast<SQLLEN>(data.size()))
        return base::fail(tooLong());
      // Even, so that a chunk of wide text holds whole units.
      const SQLLEN wanted = (remaining + 3) & ~SQLLEN{1};
      if (wanted > bufferBytes) buffer.resize(static_cast<size_t>(wanted));
    }
  }
  return decode(data.data(), static_cast<SQLLEN>(data.size()));
}

base::Result<odbc::Value> NonBindableColumn::Value(const api::Functions& fn, SQLHSTMT h,
                                                   SQLUSMALLINT idx) {
  return readPiecewise(fn, h, idx);
}

}  // namespace odbc
