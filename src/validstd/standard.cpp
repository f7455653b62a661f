#include "validstd/standard.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>

#include "platform/exedir.h"

namespace validstd {

const base::Error ErrNoStdDatabase("unable to find EDI standards database files");

namespace {

// Record IDs come from input files (ST01, segment IDs); escaping keeps them
// from acting as wildcards in the key patterns.
std::string escapePattern(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// The key pattern of the records of `id` in the release: "<release>_<id>_*".
std::string patternOf(std::string_view release, std::string_view id) {
  return fmt::format("{}_{}_*", escapePattern(release), escapePattern(id));
}

// A stored value that is not a JSON object means a damaged database.
base::Error undecodable(std::string_view table, std::string_view key) {
  return base::Error(fmt::format("validstd: record {}|{} is not a JSON object", table, key));
}

template <class R>
base::Result<R> readOne(jsondb::Database& db, std::string_view table, std::string_view key) {
  auto raw = db.getRaw(table, key);
  if (!raw) return base::fail(raw.error());
  R record;
  if (!decodeRecord(*raw, record)) return base::fail(undecodable(table, key));
  return record;
}

// Reads and decodes the records of `table` whose keys match `pattern`, in key
// order; the first error ends it.
template <class R>
base::Result<std::vector<R>> readMatching(jsondb::Database& db, std::string_view table,
                                          std::string_view pattern) {
  std::vector<R> records;
  // Sized once: the code lists of a large transaction set come to megabytes,
  // and growing them would touch much of that memory twice.
  records.reserve(db.count(table, pattern));
  base::Error err = db.Scan(table, pattern, [&](std::string_view key, std::string_view value) {
    if (!decodeRecord(value, records.emplace_back())) return undecodable(table, key);
    return base::Error();
  });
  if (err) return base::fail(err);
  return records;
}

template <class R>
void sortByOffset(std::vector<R>& records) {
  std::stable_sort(records.begin(), records.end(),
                   [](const R& a, const R& b) { return a.Offset < b.Offset; });
}

base::Result<ElementDefs> fetchElementDefs(jsondb::Database& db, std::string_view table,
                                           std::string_view release, std::string_view id) {
  auto elements = readMatching<Element>(db, table, patternOf(release, id));
  if (!elements) return base::fail(elements.error());
  sortByOffset(*elements);
  auto rules = readMatching<SyntaxRule>(db, "SY", patternOf(release, id));
  if (!rules) return base::fail(rules.error());
  return ElementDefs{std::move(*elements), std::move(*rules)};
}

// A file name part must not lead out of the databases folder.
bool isPlainName(std::string_view name) {
  return !name.empty() && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos && name != "." && name != "..";
}

}  // namespace

base::Error Standard::Close() { return Db->Close(); }

base::Result<TransactionDefs> Standard::FetchTransaction(std::string_view tsNum) {
  TransactionDefs defs;
  auto transaction = readOne<Transaction>(*Db, "TR", fmt::format("{}_{}", Release, tsNum));
  if (!transaction) return base::fail(transaction.error());
  defs.transaction = std::move(*transaction);
  auto segments = readMatching<Segment>(*Db, "SE", patternOf(Release, tsNum));
  if (!segments) return base::fail(segments.error());
  sortByOffset(*segments);
  defs.segments = std::move(*segments);
  return defs;
}

base::Result<ElementDefs> Standard::FetchSegment(std::string_view segmID) {
  return fetchElementDefs(*Db, "EL", Release, segmID);
}

base::Result<ElementDefs> Standard::FetchComposite(std::string_view compositeID) {
  return fetchElementDefs(*Db, "SU", Release, compositeID);
}

base::Result<Definitions> Standard::FetchDefinitions(std::string_view elemID) {
  return readMatching<Definition>(*Db, "DE", patternOf(Release, elemID));
}

base::Result<std::vector<Transaction>> Standard::FetchRelease() {
  auto all = readMatching<Transaction>(*Db, "TR", escapePattern(Release) + "_*");
  if (!all) return all;
  std::sort(all->begin(), all->end(),
            [](const Transaction& a, const Transaction& b) { return a.TsNum < b.TsNum; });
  return all;
}

base::Result<Standard> OpenStandard(const std::string& dir, const std::string& standard,
                                    const std::string& release) {
  std::string name = fmt::format("{}_{}.jdb", standard, release);
  std::string path = dir.empty() ? name : dir + "/" + name;
  if (!isPlainName(standard) || !isPlainName(release)) {
    return base::fail(base::pathError("open", path, ENOENT));
  }
  auto db = jsondb::OpenReadOnly(path);
  if (!db) return base::fail(db.error());
  return Standard{std::move(*db), release};
}

base::Result<std::string> defaultStandardsDir() { return platform::executableDir(); }

}  // namespace validstd
