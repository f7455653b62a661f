#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "odbc/api/api.h"
#include "odbc/odbc.h"

namespace odbc {

/// The largest column value the layer reads (256 MiB): a driver that reports
/// more, or never stops sending, fails the row instead of exhausting memory.
constexpr SQLLEN kMaxValueBytes = SQLLEN{256} << 20;

/// A result column: how it is read after a fetch and what value it gives.
class Column {
 public:
  virtual ~Column() = default;
  virtual const std::string& Name() const = 0;
  /// Binds the column to a buffer of its own; false when it cannot be bound
  /// and must be read with SQLGetData after each fetch.
  [[nodiscard]] virtual base::Result<bool> Bind(const api::Functions& fn, SQLHSTMT h,
                                                SQLUSMALLINT idx) = 0;
  /// The column's value in the row just fetched.
  [[nodiscard]] virtual base::Result<odbc::Value> Value(const api::Functions& fn, SQLHSTMT h,
                                                        SQLUSMALLINT idx) = 0;
};

/// The name and the C type a column is read as.
class BaseColumn : public Column {
 public:
  BaseColumn(std::string name, SQLSMALLINT cType) : name_(std::move(name)), cType_(cType) {}
  const std::string& Name() const override { return name_; }

 protected:
  /// The value of the `n` bytes at `p` read as cType_.
  base::Result<odbc::Value> decode(const std::uint8_t* p, SQLLEN n) const;
  /// The error for a length that the buffer cannot hold or that makes no sense.
  base::Error badLength(SQLLEN len, SQLLEN bufferBytes) const;
  /// Reads the value with SQLGetData in chunks while the driver reports
  /// truncation.
  base::Result<odbc::Value> readPiecewise(const api::Functions& fn, SQLHSTMT h,
                                          SQLUSMALLINT idx) const;

  std::string name_;
  SQLSMALLINT cType_;
};

/// A column read into a buffer of fixed size: bound when it can be, else read
/// with one SQLGetData call.
class BindableColumn : public BaseColumn {
 public:
  BindableColumn(std::string name, SQLSMALLINT cType, SQLLEN size, bool variableWidth);
  base::Result<bool> Bind(const api::Functions& fn, SQLHSTMT h, SQLUSMALLINT idx) override;
  base::Result<odbc::Value> Value(const api::Functions& fn, SQLHSTMT h, SQLUSMALLINT idx) override;

  bool IsBound = false;
  bool IsVariableWidth;
  SQLLEN Size;  // buffer bytes
  SQLLEN Len = 0;
  std::vector<std::uint8_t> Buffer;
};

/// A variable-width column of unknown or large size, read piecewise after
/// each fetch.
class NonBindableColumn : public BaseColumn {
 public:
  using BaseColumn::BaseColumn;
  base::Result<bool> Bind(const api::Functions&, SQLHSTMT, SQLUSMALLINT) override { return false; }
  base::Result<odbc::Value> Value(const api::Functions& fn, SQLHSTMT h, SQLUSMALLINT idx) override;
};

/// The column object for a result column of SQL type `sqlType` and column
/// size `size`.
std::unique_ptr<Column> newColumn(std::string name, SQLSMALLINT sqlType, SQLULEN size);

}  // namespace odbc
