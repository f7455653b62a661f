// The standards databases the build produces: every source definition is a
// record, the metadata of the transaction sets loads, and the position walk
// places every segment of every well-formed sample interchange.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "jsondb/jsondb.h"
#include "validstd/internal/decode.h"
#include "validstd/load.h"
#include "validstd/metadata.h"
#include "validstd/standard.h"
#include "x12sample.h"

namespace validstd {
namespace {

using validstd_test::Fields;

// The release code a GS08 names, from its third character.
std::string releaseOf(const std::string& gs08) {
  if (gs08.size() < 3) return {};
  switch (gs08[2]) {
    case '4':
      return "4010";
    case '5':
      return "5010";
    case '6':
      return "6010";
    default:
      return {};
  }
}

// True when the database of the GS08's release holds that very version (the
// 6010 database is built from 006020 definitions); other versions of a
// release may place segments differently.
bool databaseMatches(const std::string& gs08) {
  for (const char* version : {"004010", "005010", "006020"}) {
    if (gs08.rfind(version, 0) == 0) return true;
  }
  return false;
}

// Valid-looking samples that lack mandatory segments of the standard.
const std::map<std::string, std::string> kMissingMandatory = {
    {"4010-837+835+278-bots-1.x12", "skeletal sets: ST, BHT or BPR, SE"},
};

bool endsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Every prefix of a path ending before one of its "/" (the leading one
// excepted), and the path itself.
bool isSelfOrAncestor(const std::string& candidate, const std::string& path) {
  return candidate == path ||
         (path.size() > candidate.size() && path.compare(0, candidate.size(), candidate) == 0 &&
          path[candidate.size()] == '/');
}

// Loads and keeps one Metadata per (release, transaction set).
class MetadataCache {
 public:
  Metadata* get(const std::string& release, const std::string& tsNum, std::string& error) {
    std::string key = release + "_" + tsNum;
    if (auto it = cache_.find(key); it != cache_.end()) return it->second.get();
    auto standard = OpenStandard(validstd_test::standardsDir(), "x12", release);
    if (!standard) {
      error = standard.error().text();
      return nullptr;
    }
    auto md = std::make_unique<Metadata>();
    base::Error err = standard->FetchMetadata(tsNum, *md);
    base::ignoreError(standard->Close(), "a read-only database loses nothing on close");
    if (err) {
      error = err.text();
      return nullptr;
    }
    return (cache_[key] = std::move(md)).get();
  }

 private:
  std::map<std::string, std::unique_ptr<Metadata>> cache_;
};

// The walk of the validator's position check, reduced to placement: from the
// previous position, the first candidate ending with the segment's ID.
struct Placement {
  std::vector<std::string> unplaced;          // "segment index ID after path"
  std::vector<std::string> skippedMandatory;  // mandatory candidates passed over
};

Placement placeSegments(const std::vector<Fields>& segments, MetadataCache& cache) {
  Placement out;
  std::string release, tsNum;
  Metadata* md = nullptr;
  int pathIndex = 0;
  for (size_t n = 0; n < segments.size(); ++n) {
    const Fields& f = segments[n];
    const std::string& id = f[0];
    if (id == "GS" && f.size() > 8) release = releaseOf(f[8]);
    if (id == "ISA" || id == "IEA" || id == "GS" || id == "GE" || id == "TA1") continue;
    if (id == "ST") {
      std::string error;
      Metadata* next = cache.get(release, f.size() > 1 ? f[1] : "", error);
      if (!next) {
        out.unplaced.push_back("ST " + (f.size() > 1 ? f[1] : "") + ": " + error);
        md = nullptr;
        continue;
      }
      if (next != md) pathIndex = 0;
      md = next;
    }
    if (!md) continue;
    const std::string prevPath = md->XPaths[pathIndex];
    auto candidates = md->Walk(pathIndex);
    if (!candidates) {
      out.unplaced.push_back(std::to_string(n + 1) + " walk: " + candidates.error().text());
      continue;
    }
    bool placed = false;
    for (const std::string& c : *candidates) {
      if (endsWith(c, "/" + id)) {
        pathIndex = md->FindXPathIndex(c);
        placed = true;
        break;
      }
      if (md->XPathMandatory(c) && !isSelfOrAncestor(c, prevPath)) {
        out.skippedMandatory.push_back(std::to_string(n + 1) + " " + id + " passes " + c);
      }
    }
    if (!placed) out.unplaced.push_back(std::to_string(n + 1) + " " + id + " after " + prevPath);
  }
  return out;
}

struct SampleFile {
  std::string name;
  std::string verdict;
  std::string gs08;
};

std::vector<SampleFile> sampleIndex() {
  std::vector<SampleFile> files;
  std::istringstream index(
      validstd_test::readFile(validstd_test::sharedDir() + "/x12-samples/index.tsv"));
  std::string line;
  std::getline(index, line);  // header
  while (std::getline(index, line)) {
    std::istringstream cols(line);
    SampleFile f;
    std::getline(cols, f.name, '\t');
    std::getline(cols, f.verdict, '\t');
    std::getline(cols, f.gs08, '\t');
    files.push_back(f);
  }
  return files;
}

// Records per table expected from the release's source definitions.
std::map<std::string, size_t> sourceCounts(const nlohmann::json& release) {
  std::map<std::string, size_t> counts;
  std::function<size_t(const nlohmann::json&)> positions = [&](const nlohmann::json& nodes) {
    size_t n = 0;
    for (const auto& node : nodes) n += node.contains("loop") ? positions(node["items"]) : 1;
    return n;
  };
  counts["TR"] = release["transactions"].size();
  for (const auto& [id, ts] : release["transactions"].items())
    counts["SE"] += positions(ts["structure"]);
  for (const auto& [id, seg] : release["segments"].items()) counts["EL"] += seg["elements"].size();
  for (const auto& [id, c] : release["composites"].items()) counts["SU"] += c["components"].size();
  for (const auto& [id, rules] : release["syntax"].items()) counts["SY"] += rules.size();
  for (const auto& [id, codes] : release["codes"].items()) counts["DE"] += codes.size();
  return counts;
}

TEST(StandardsDatabases, EveryDefinitionOfTheSourceIsARecord) {
  for (const char* release : {"4010", "5010", "6010"}) {
    SCOPED_TRACE(release);
    nlohmann::json source = nlohmann::json::parse(validstd_test::readFile(
        validstd_test::sharedDir() + "/x12-standards/" + release + ".json"));
    auto standard = OpenStandard(validstd_test::standardsDir(), "x12", release);
    ASSERT_TRUE(standard.has_value()) << standard.error().text();
    std::map<std::string, size_t> stored;
    for (const char* table : {"TR", "SE", "EL", "SU", "SY", "DE"}) {
      stored[table] = standard->Db->Keys(table, std::string(release) + "_*").size();
    }
    EXPECT_EQ(stored, sourceCounts(source));
    EXPECT_EQ(standard->Db->Stats().DeadKeys, 0);
    EXPECT_GT(stored["DE"], 30000u);
    std::printf("x12_%s.jdb: TR %zu SE %zu EL %zu SU %zu SY %zu DE %zu\n", release, stored["TR"],
                stored["SE"], stored["EL"], stored["SU"], stored["SY"], stored["DE"]);
  }
}

// Whether a stored record decodes to the same fields with and without the
// fast path for flat records.
template <class R>
bool decodesAsTheFullParserDoes(std::string_view text) {
  R fast, full;
  if (!decodeRecord(text, fast) || !internal::decodeRecordFull(text, full)) return false;
  return nlohmann::json(fast) == nlohmann::json(full);
}

bool decodesAsTheFullParserDoes(std::string_view table, std::string_view text) {
  if (table == "TR") return decodesAsTheFullParserDoes<Transaction>(text);
  if (table == "SE") return decodesAsTheFullParserDoes<Segment>(text);
  if (table == "EL" || table == "SU") return decodesAsTheFullParserDoes<Element>(text);
  if (table == "SY") return decodesAsTheFullParserDoes<SyntaxRule>(text);
  return decodesAsTheFullParserDoes<Definition>(text);
}

// The load reads each table with Scan and decodes through the fast path:
// both must give exactly what a Get per key and the full parser give.
TEST(StandardsDatabases, ScannedRecordsMatchGetsAndTheFullParser) {
  for (const char* release : {"4010", "5010", "6010"}) {
    SCOPED_TRACE(release);
    auto standard = OpenStandard(validstd_test::standardsDir(), "x12", release);
    ASSERT_TRUE(standard.has_value()) << standard.error().text();
    jsondb::Database& db = *standard->Db;
    for (const char* table : {"TR", "SE", "EL", "SU", "SY", "DE"}) {
      std::vector<std::string> keys = db.Keys(table, "*");
      std::sort(keys.begin(), keys.end());
      size_t next = 0;
      int mismatches = 0;
      base::Error err = db.Scan(table, "*", [&](std::string_view key, std::string_view value) {
        auto raw = db.getRaw(table, key);
        if (next >= keys.size() || keys[next++] != key || !raw || *raw != value ||
            !decodesAsTheFullParserDoes(table, value)) {
          ++mismatches;
        }
        return base::Error();
      });
      EXPECT_FALSE(err) << err.text();
      EXPECT_EQ(next, keys.size()) << table;
      EXPECT_EQ(mismatches, 0) << table;
    }
  }
}

TEST(StandardsDatabases, TransactionSetsLoadWithPathsFromStToSe) {
  const std::pair<const char*, const char*> sets[] = {
      {"4010", "850"}, {"4010", "810"}, {"4010", "856"}, {"4010", "997"},
      {"5010", "837"}, {"5010", "835"}, {"5010", "999"}, {"6010", "850"},
  };
  MetadataCache cache;
  for (const auto& [release, tsNum] : sets) {
    SCOPED_TRACE(std::string(release) + " " + tsNum);
    std::string error;
    Metadata* md = cache.get(release, tsNum, error);
    ASSERT_NE(md, nullptr) << error;
    EXPECT_EQ(md->Release, release);
    EXPECT_EQ(md->TsNum, tsNum);
    ASSERT_EQ(md->XPaths.size(), md->TransSegms.size());
    EXPECT_EQ(md->XPaths.front(), "/ST");
    EXPECT_EQ(md->XPaths.back(), "/SE");
    EXPECT_TRUE(md->XPathMandatory("/ST"));
    for (const Segment& s : md->TransSegms) {
      EXPECT_NE(md->Elements(s.SegmID), nullptr) << s.SegmID;
    }
    // Every position's path ends with its segment ID (a loop's first segment
    // names the loop), so the walk can place it.
    for (size_t i = 0; i < md->XPaths.size(); ++i) {
      EXPECT_TRUE(endsWith(md->XPaths[i], "/" + md->TransSegms[i].SegmID)) << md->XPaths[i];
    }
  }
}

TEST(StandardsDatabases, WalkPlacesEverySegmentOfTheSampleFiles) {
  std::vector<SampleFile> files = sampleIndex();
  ASSERT_FALSE(files.empty()) << "no sample index under " << validstd_test::sharedDir();
  MetadataCache cache;
  int checked = 0;
  for (const SampleFile& file : files) {
    if (file.verdict == "invalid" || !databaseMatches(file.gs08)) continue;
    SCOPED_TRACE(file.name);
    std::string data =
        validstd_test::readFile(validstd_test::sharedDir() + "/x12-samples/" + file.name);
    Placement p = placeSegments(validstd_test::splitInterchange(data), cache);
    EXPECT_THAT(p.unplaced, testing::IsEmpty());
    if (!kMissingMandatory.contains(file.name)) {
      EXPECT_THAT(p.skippedMandatory, testing::IsEmpty());
    } else {
      EXPECT_THAT(p.skippedMandatory, testing::Not(testing::IsEmpty()));
    }
    ++checked;
  }
  EXPECT_GE(checked, 30);
}

}  // namespace
}  // namespace validstd
