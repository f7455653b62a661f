#pragma once

// jsondb: the key/value data files that hold the X12 standards: opening,
// reading records and scanning key ranges, importing, exporting and
// compacting (Database, RWDatabase, Open, OpenReadOnly). Only read by the
// engine; written by the build's tools. It knows nothing of X12: what the
// records mean is validstd's.

#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

/// An embedded key/value store: JSON values under (table, key) in one
/// append-only file, with the key directory held in memory.
namespace jsondb {

/// Returned by reads of a table or key that is not in the directory.
extern const base::Error KeyNotFound;

/// Record counts taken when the file was opened.
struct KeyCounts {
  int DeadKeys = 0;  ///< tombstones read at open
  int CapKeys = 0;   ///< records read at open
};

/// Receives one entry of a Scan: its key and its stored JSON text, both valid
/// only during the call. An error it returns ends the scan.
using EntryVisitor = std::function<base::Error(std::string_view key, std::string_view value)>;

/// The read side of an open data file.
///
/// Calling any operation but Stats after Close (or after a compaction that
/// could not reopen the file) is a programming error and throws
/// std::logic_error.
class Database {
 public:
  virtual ~Database() = default;

  /// Closes the file; the directory stays but no further reads are possible.
  [[nodiscard]] virtual base::Error Close() = 0;

  /// Writes the entries of `table` whose keys match `pattern` to `out` as one
  /// JSON object sorted by key, and returns how many were written.
  [[nodiscard]] virtual base::Result<int> Export(std::ostream& out, std::string_view table,
                                                 std::string_view pattern) = 0;

  /// Decodes the value stored under (table, key) into `target`; KeyNotFound
  /// when the table or the key is absent.
  [[nodiscard]] virtual base::Error Get(std::string_view table, std::string_view key,
                                        nlohmann::json& target) = 0;

  /// The stored JSON text of (table, key), exactly as it lies in the file.
  [[nodiscard]] virtual base::Result<std::string> getRaw(std::string_view table,
                                                         std::string_view key) = 0;

  /// The keys of `table` matching a shell-style `pattern` ("*", "?", "[...]"
  /// with ranges and "^", "\" escapes), in no particular order. An absent
  /// table or a malformed pattern gives an empty list.
  virtual std::vector<std::string> Keys(std::string_view table, std::string_view pattern) = 0;

  /// The number of keys Keys(table, pattern) gives, without building them.
  virtual size_t count(std::string_view table, std::string_view pattern) = 0;

  /// Passes each entry of `table` whose key matches `pattern` (as in Keys) to
  /// `visit`, in ascending byte order of the keys. Values that lie close
  /// together in the file are read together, so a scan costs far fewer reads
  /// than a Get per key. Stops at the first read error or error of `visit`,
  /// which must not write to this database.
  [[nodiscard]] virtual base::Error Scan(std::string_view table, std::string_view pattern,
                                         const EntryVisitor& visit) = 0;

  /// The names of the tables that hold at least one key, in no particular order.
  virtual std::vector<std::string> tables() = 0;

  /// Tombstones and records counted when the file was opened.
  virtual KeyCounts Stats() const = 0;
};

/// The read-write side of an open data file.
class RWDatabase : public Database {
 public:
  /// Compacts when more than 50000 tombstones were counted at open.
  [[nodiscard]] virtual base::Error AutoCompact() = 0;

  /// Rewrites the file with only its live records and reopens it.
  [[nodiscard]] virtual base::Error Compact() = 0;

  /// Appends a tombstone for (table, key).
  [[nodiscard]] virtual base::Error Delete(std::string_view table, std::string_view key) = 0;

  /// Forces the file's data to disk.
  [[nodiscard]] virtual base::Error Flush() = 0;

  /// Reads one JSON object from `in` and puts each member under (table, name);
  /// returns the number of members stored.
  [[nodiscard]] virtual base::Result<int> Import(std::istream& in, std::string_view table) = 0;

  /// Appends `value`, encoded as compact JSON, under (table, key). Neither
  /// part may contain "|", which separates them in the file.
  [[nodiscard]] virtual base::Error Put(std::string_view table, std::string_view key,
                                        const nlohmann::json& value) = 0;
};

/// Opens `path` for reading and appending, creating it when missing, and
/// builds the key directory.
[[nodiscard]] base::Result<std::unique_ptr<RWDatabase>> Open(const std::string& path);

/// Opens an existing file read-only and builds the key directory.
[[nodiscard]] base::Result<std::unique_ptr<Database>> OpenReadOnly(const std::string& path);

}  // namespace jsondb
