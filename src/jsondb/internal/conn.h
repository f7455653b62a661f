#pragma once

#include <memory>
#include <string>

#include "jsondb/internal/gfile.h"
#include "jsondb/internal/keydir.h"
#include "jsondb/jsondb.h"

namespace jsondb::internal {

/// One open connection to a data file: its path, the active file and the key
/// directory built when it was opened.
class Conn final : public RWDatabase {
 public:
  /// Opens `path` (read-only, or read-append creating it) and scans it.
  [[nodiscard]] static base::Result<std::unique_ptr<Conn>> open(const std::string& path,
                                                                bool writable);

  base::Error Close() override;
  base::Result<int> Export(std::ostream& out, std::string_view table,
                           std::string_view pattern) override;
  base::Error Get(std::string_view table, std::string_view key, nlohmann::json& target) override;
  base::Result<std::string> getRaw(std::string_view table, std::string_view key) override;
  std::vector<std::string> Keys(std::string_view table, std::string_view pattern) override;
  size_t count(std::string_view table, std::string_view pattern) override;
  base::Error Scan(std::string_view table, std::string_view pattern,
                   const EntryVisitor& visit) override;
  std::vector<std::string> tables() override;
  KeyCounts Stats() const override;

  base::Error AutoCompact() override;
  base::Error Compact() override;
  base::Error Delete(std::string_view table, std::string_view key) override;
  base::Error Flush() override;
  base::Result<int> Import(std::istream& in, std::string_view table) override;
  base::Error Put(std::string_view table, std::string_view key,
                  const nlohmann::json& value) override;

 private:
  Conn() = default;

  // Scans `gf` and makes it the active file with the directory it gives.
  [[nodiscard]] base::Error attach(GFile gf);
  // Throws std::logic_error when the directory or the active file is gone.
  void requireOpen() const;
  // Appends one record and updates the directory once it is on file.
  [[nodiscard]] base::Error writeRecord(std::string_view table, std::string_view key,
                                        std::string_view value);
  // Writes every live value to `tmpPath`, flushed to disk.
  [[nodiscard]] base::Error writeCompacted(const std::string& tmpPath);

  std::string file_;
  GFile gf_;
  std::unique_ptr<Keydir> keydir_;
  KeyCounts counts_;
};

}  // namespace jsondb::internal
