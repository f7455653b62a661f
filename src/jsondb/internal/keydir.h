#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/error.h"

namespace jsondb::internal {

/// Where one live value lies in the data file.
struct KeydirEntry {
  uint32_t vsz = 0;   ///< value size
  uint32_t vpos = 0;  ///< absolute offset of the value
};

/// One key of a table and its entry, as a pattern selected them; the key
/// views the directory's own copy.
struct KeyMatch {
  std::string_view key;
  KeydirEntry entry;
};

/// Hash for string keys that also takes string_view, so lookups need no copy.
struct StringHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

/// The key directory: for each table, for each key, the last live record.
/// Keys are kept in order within a table so that a pattern with a literal
/// start ("4010_N1_*") only visits the keys that share it.
class Keydir {
 public:
  /// The entry of (table, key), or null when absent.
  const KeydirEntry* find(std::string_view table, std::string_view key) const;

  /// Points (table, key) at a value, creating the table's map when needed.
  void set(std::string_view table, std::string_view key, KeydirEntry entry);

  /// Removes (table, key) if present.
  void remove(std::string_view table, std::string_view key);

  /// The keys of `table` matching the shell-style `pattern`; empty when the
  /// table is absent or the pattern is malformed.
  std::vector<std::string> keys(std::string_view table, std::string_view pattern) const;

  /// The entries of the keys `keys` would give, in ascending key order; valid
  /// until the table is next changed.
  std::vector<KeyMatch> matching(std::string_view table, std::string_view pattern) const;

  /// The names of the tables that hold at least one live key.
  std::vector<std::string> tables() const;

  /// Calls `fn(table, key, entry)` for every live entry, in no particular
  /// order, until it returns false.
  template <class Fn>
  void forEach(Fn&& fn) const {
    for (const auto& [table, entries] : tables_) {
      for (const auto& [key, entry] : entries) {
        if (!fn(table, key, entry)) return;
      }
    }
  }

 private:
  using Table = std::map<std::string, KeydirEntry, std::less<>>;
  std::unordered_map<std::string, Table, StringHash, std::equal_to<>> tables_;
};

/// The directory built from a whole data file and what the scan counted.
struct ScanResult {
  Keydir keydir;
  uint32_t cpos = 0;   ///< end of the last record
  int records = 0;     ///< every record read
  int tombstones = 0;  ///< records with an empty value
};

/// Reads every record of the open file `fd` (named `path` in errors) from
/// offset 0 and builds the directory. A header, key or value cut short by the
/// end of the file, or a key without "|", fails the scan: lengths are checked
/// against the file size before anything is allocated.
[[nodiscard]] base::Result<ScanResult> scanFile(int fd, const std::string& path);

}  // namespace jsondb::internal
