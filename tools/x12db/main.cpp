// x12db: builds a standards database (x12_<release>.jdb) from one release of
// the neutral X12 standards format.
#include <fmt/format.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "jsondb/jsondb.h"
#include "x12db/convert.h"

namespace {

constexpr const char* kUsage =
    "usage: x12db RELEASE.json OUTPUT.jdb\n"
    "\n"
    "Reads one X12 release in the neutral standards format and writes its\n"
    "standards database: tables TR (transaction sets), SE (segment positions),\n"
    "EL (segment elements), SU (composite components), SY (syntax rules) and\n"
    "DE (element codes). The output is written beside its final name and\n"
    "renamed into place only when complete; the record count of each table is\n"
    "printed.\n";

// Parsing runs with exceptions turned off, so malformed text comes back as a discarded value and
// ends in the same error as valid JSON that is not an object.
base::Result<nlohmann::json> readJson(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return base::fail(base::pathError("open", path, errno));
  nlohmann::json doc = nlohmann::json::parse(in, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) {
    return base::fail(fmt::format("x12db: {}: not a JSON object", path));
  }
  return doc;
}

// Writes the database under a temporary name and renames it over `output`,
// so that an interrupted build never leaves a partial database behind.
base::Result<x12db::TableCounts> build(const nlohmann::json& release, const std::string& output) {
  const std::string temp = output + ".tmp";
  std::error_code ec;
  // Clears a leftover from an interrupted run, whose old records could otherwise mix with the new
  // ones. A missing file is no error here.
  std::filesystem::remove(temp, ec);
  auto db = jsondb::Open(temp);
  if (!db) return base::fail(db.error());
  auto counts = x12db::writeRelease(release, **db);
  base::Error err = counts ? (*db)->Flush() : counts.error();
  // Close is called whatever happened before, but its error counts only if there was none earlier.
  if (base::Error closeErr = (*db)->Close(); !err) err = closeErr;
  if (!err) {
    // Renaming comes after a successful flush and close, so a failed build leaves an existing
    // output untouched. The temporary file lies in the same folder, which keeps this a plain
    // rename.
    std::filesystem::rename(temp, output, ec);
    if (ec) err = base::pathError("rename", temp, ec.value());
  }
  if (err) {
    std::filesystem::remove(temp, ec);
    return base::fail(err);
  }
  return counts;
}

}  // namespace

int main(int argc, char** argv) {
  // Help that was asked for goes to stdout with status 0; a wrong argument count prints the same
  // text to stderr with status 2.
  if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc != 3) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  auto release = readJson(argv[1]);
  if (!release) {
    std::fprintf(stderr, "%s\n", release.error().text().c_str());
    return 1;
  }
  auto counts = build(*release, argv[2]);
  if (!counts) {
    std::fprintf(stderr, "%s\n", counts.error().text().c_str());
    return 1;
  }
  std::string summary;
  // The map is ordered by table name, so DE comes first and TR last, and tables without records do
  // not appear. Two tables might read " DE 12 EL 30".
  for (const auto& [table, n] : *counts) summary += fmt::format(" {} {}", table, n);
  std::printf("%s:%s\n", std::filesystem::path(argv[2]).filename().c_str(), summary.c_str());
  return 0;
}
