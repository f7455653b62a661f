// jsondbtool: imports, exports, counts and compacts the tables of a
// key/value data file (.jdb) for operators.

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "jsondb/jsondb.h"

namespace {

// Raw string literal, so the line breaks and indentation reach the terminal exactly as typed. The
// defaults it promises are supplied in main, and its exit statuses match the two constants below;
// change them together.
constexpr const char* kUsage = R"(Usage: jsondbtool <command> <file.jdb> [arguments]

Commands:
  import <file.jdb> <table> [input.json]
      Put each member of one JSON object under <table>, keyed by the member
      name. Reads the standard input when no input file (or "-") is given.
      The data file is created when missing.
  export <file.jdb> <table> [pattern]
      Print the entries of <table> whose keys match the shell-style pattern
      (default "*") as one JSON object sorted by key.
  stats <file.jdb> [pattern]
      Print the records and tombstones counted at open, and per table the
      number of keys matching the pattern (default "*").
  compact <file.jdb>
      Rewrite the file with only its live records.

Options:
  -h, --help   Show this help.

Exit status: 0 on success, 1 when the command fails, 2 on a usage error.
)";

constexpr int kFailed = 1;
constexpr int kUsageError = 2;

// Returns the exit status so that a caller can report and leave in one return statement. Messages
// go to stderr, which keeps them out of exported JSON.
int usageError(const std::string& message) {
  fmt::print(stderr, "jsondbtool: {}\nTry 'jsondbtool --help'.\n", message);
  return kUsageError;
}

int failed(const base::Error& err) {
  fmt::print(stderr, "jsondbtool: {}\n", err.text());
  return kFailed;
}

// Flushes and closes a writable store, reporting the first error.
base::Error finish(jsondb::RWDatabase& db) {
  // Close runs even when Flush has failed, so the store is closed on both paths; the flush error,
  // being the earlier one, wins.
  base::Error err = db.Flush();
  base::Error closeErr = db.Close();
  return err ? err : closeErr;
}

int runImport(const std::string& file, const std::string& table, const std::string& input) {
  std::ifstream in;
  // The input is opened before the database because opening the database creates a missing file. A
  // mistyped input name therefore leaves no new data file behind.
  if (input != "-") {
    in.open(input, std::ios::binary);
    if (!in) return failed(base::Error(fmt::format("cannot open {}", input)));
  }
  auto db = jsondb::Open(file);
  if (!db) return failed(db.error());
  auto count = (*db)->Import(input == "-" ? std::cin : in, table);
  // The store is flushed and closed before the import result is looked at, so this also happens
  // after a failed import. The import error is reported ahead of a closing error.
  base::Error closeErr = finish(**db);
  if (!count) return failed(count.error());
  if (closeErr) return failed(closeErr);
  fmt::print("imported {} entries into table {}\n", *count, table);
  return 0;
}

int runExport(const std::string& file, const std::string& table, const std::string& pattern) {
  auto db = jsondb::OpenReadOnly(file);
  if (!db) return failed(db.error());
  // Standard output carries only the JSON, so the result is checked for an error and the number of
  // entries is not printed.
  auto count = (*db)->Export(std::cout, table, pattern);
  if (!count) return failed(count.error());
  return 0;
}

int runStats(const std::string& file, const std::string& pattern) {
  auto db = jsondb::OpenReadOnly(file);
  if (!db) return failed(db.error());
  const jsondb::KeyCounts counts = (*db)->Stats();
  fmt::print("records: {}\ntombstones: {}\n", counts.CapKeys, counts.DeadKeys);
  std::vector<std::string> tables = (*db)->tables();
  // Sorting makes the report independent of the order in which tables() returns the names.
  std::sort(tables.begin(), tables.end());
  for (const std::string& table : tables) {
    fmt::print("table {}: {} keys\n", table, (*db)->Keys(table, pattern).size());
  }
  return 0;
}

int runCompact(const std::string& file) {
  auto db = jsondb::Open(file);
  if (!db) return failed(db.error());
  // Taken by value before Compact, so the earlier figure is still there to print next to the new
  // one.
  const jsondb::KeyCounts before = (*db)->Stats();
  if (base::Error err = (*db)->Compact()) return failed(err);
  const jsondb::KeyCounts after = (*db)->Stats();
  // The success message waits until flush and close have both worked.
  if (base::Error err = finish(**db)) return failed(err);
  fmt::print("compacted: {} records before, {} after\n", before.CapKeys, after.CapKeys);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return usageError("no command given");
  // Help wins wherever it stands in the arguments, so a table or pattern spelled "-h" cannot be
  // passed.
  if (std::find_if(args.begin(), args.end(),
                   [](const std::string& a) { return a == "-h" || a == "--help"; }) != args.end()) {
    fmt::print("{}", kUsage);
    return 0;
  }
  const std::string& command = args[0];
  const size_t n = args.size();
  // Gives an optional argument or its default: with "export a.jdb t", n is 3, so arg(3, "*")
  // yields "*".
  auto arg = [&](size_t i, const char* fallback) {
    return i < n ? args[i] : std::string(fallback);
  };

  if (command == "import" && (n == 3 || n == 4)) return runImport(args[1], args[2], arg(3, "-"));
  if (command == "export" && (n == 3 || n == 4)) return runExport(args[1], args[2], arg(3, "*"));
  if (command == "stats" && (n == 2 || n == 3)) return runStats(args[1], arg(2, "*"));
  if (command == "compact" && n == 2) return runCompact(args[1]);
  // A known command gets here only if its argument count matched none of the lines above. A new
  // command has to be added to this list as well.
  if (command == "import" || command == "export" || command == "stats" || command == "compact") {
    return usageError(fmt::format("wrong number of arguments for {}", command));
  }
  return usageError(fmt::format("unknown command {}", command));
}
