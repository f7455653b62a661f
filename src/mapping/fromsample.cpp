// fromSample: reading the sample into a tree of segment nodes. The map is
// laid out from the tree in samplemap.cpp.
#include "mapping/fromsample.h"

#include <fmt/format.h>

#include <map>

#include "base/quote.h"
#include "jsondb/jsondb.h"
#include "mapping/internal/envelope.h"
#include "mapping/internal/samplemap.h"
#include "parser/x12.h"
#include "validstd/standard.h"

namespace mapping {
namespace {

using internal::SampleNode;

// Segments between two looks at the stop request.
constexpr unsigned kCancelCheck = 4096;

// The place of an envelope segment among the interchange's records; -1 for
// other segments.
int envelopeRank(std::string_view tag) {
  // The rank becomes the node's position under the tree's root, and layOutMap sorts by it, so
  // these numbers fix the envelope's order in the map. SE has no rank because the transaction walk
  // places it.
  if (tag == "ISA") return 0;
  if (tag == "TA1") return 1;
  if (tag == "GS") return 2;
  if (tag == "ST") return 3;
  if (tag == "GE") return 5;
  if (tag == "IEA") return 6;
  return -1;
}

// The text of the simple element at `position` (from 1), or empty.
std::string_view simpleValueAt(const parser::Segment& s, int position) {
  int at = 0;
  // Components lie flat in Elems, so only a simple element or a composite's first component
  // (SubIndex 0) advances the count. For the values 00, A:B and X the entries count 1, 2, 2, 3,
  // and position 3 gives X.
  for (size_t i = 1; i < s.Elems.size(); ++i) {
    const parser::Element& el = s.Elems[i];
    if (!el.Sub || el.SubIndex == 0) ++at;
    if (at == position) return el.Sub ? std::string_view() : std::string_view(el.Text);
    if (at > position) break;
  }
  return {};
}

// The element that tells like segments apart: HL03 (the hierarchical
// level), otherwise a first element that holds a code; 0 for none.
int qualifierElement(std::string_view tag, const internal::SegmentDef& def) {
  // A result above 0 lies within the definition's size, which lets callers index the definition
  // with the result minus one.
  if (tag == "HL" && def.size() >= 3) return 3;
  if (!def.empty() && !def[0].Composite && def[0].Typ == "ID") return 1;
  return 0;
}

// One release's standards database, opened on first use, with the
// structures of the transaction sets met so far.
struct ReleaseData {
  validstd::Standard standard;
  std::unique_ptr<internal::Dictionary> dictionary;
  std::map<std::string, std::unique_ptr<internal::Structure>, std::less<>> structures;
};

// Reads the sample segment by segment into the node tree.
class SampleReader {
 public:
  explicit SampleReader(const SampleOptions& options) : options_(options) {}

  [[nodiscard]] base::Error read(const base::Context& ctx, parser::Source& in);
  internal::SampleTree& tree() { return tree_; }

 private:
  [[nodiscard]] base::Error segment(const parser::Segment& s);
  [[nodiscard]] base::Error envelope(const parser::Segment& s, int rank);
  [[nodiscard]] base::Error startTransaction(const parser::Segment& s);
  [[nodiscard]] base::Error bodySegment(const parser::Segment& s);
  [[nodiscard]] base::Result<ReleaseData*> release(const std::string& gs08);
  [[nodiscard]] base::Result<const internal::Structure*> structure(ReleaseData& r,
                                                                   const std::string& tsNum);
  // The qualifier value of segment `s` at a position with ID `tag`: the
  // qualifier element's text when it is one of its codes.
  std::string qualifierOf(std::string_view tag, const parser::Segment& s);
  void seen(SampleNode* node, const parser::Segment& s);
  void warnOnce(SampleNode* node, std::string text);

  const SampleOptions& options_;
  internal::SampleTree tree_;
  std::string standardsDir_;
  // Keyed by codes such as 4010. A std::map keeps its entries in place when others are added, so
  // releaseData_ stays valid when a later group opens another release.
  std::map<std::string, ReleaseData, std::less<>> releases_;
  // GS08 of the latest GS; empty before the first one, which makes release() refuse an ST that has
  // no group.
  std::string gs08_;
  int lastRank_ = 0;
  // The transaction set being read: its node, walk and database.
  SampleNode* transaction_ = nullptr;
  std::unique_ptr<internal::TransactionWalk> walk_;
  ReleaseData* releaseData_ = nullptr;
  const internal::Structure* structure_ = nullptr;
  SampleNode* previous_ = nullptr;
  // An error met in qualifierOf, whose string result cannot carry it; bodySegment returns it once
  // the walk's call is over.
  base::Error pending_;
};

base::Error SampleReader::read(const base::Context& ctx, parser::Source& in) {
  standardsDir_ = options_.StandardsDir;
  if (standardsDir_.empty()) {
    auto dir = validstd::defaultStandardsDir();
    if (!dir) return dir.error();
    standardsDir_ = *dir;
  }
  parser::X12 reader(in);
  unsigned sinceCheck = 0;
  bool first = true;
  while (reader.Scan()) {
    if (++sinceCheck == kCancelCheck) {
      sinceCheck = 0;
      if (ctx.canceled()) return ctx.err();
    }
    if (first) {
      auto [segm, elem, sub] = reader.Separators();
      tree_.segmentTerminator = segm;
      tree_.elementSeparator = elem;
      tree_.componentSeparator = sub;
      tree_.lineEnd = reader.Crlf();
      first = false;
    }
    if (base::Error e = segment(reader.Segment())) return e;
  }
  if (reader.Err()) {
    return base::Error::wrap(fmt::format("mapping: sample: {}", reader.Err().text()), reader.Err());
  }
  // layOutMap builds the map's name and TsNum from this list, so it must not be empty.
  if (tree_.tsNums.empty()) return base::Error("mapping: the sample holds no transaction set");
  for (auto& [code, r] : releases_) base::ignoreError(r.standard.Close(), "read-only database");
  return {};
}

// Envelope tags are tested first, so a GE, GS or new ST is handled as envelope even while a
// transaction set is still open.
base::Error SampleReader::segment(const parser::Segment& s) {
  if (int rank = envelopeRank(s.Name); rank >= 0) return envelope(s, rank);
  if (transaction_) return bodySegment(s);
  // The stray node takes the rank of the latest envelope segment. comesBefore puts unknown nodes
  // after known ones at the same position, so a stray segment between GS and ST stays between them
  // in the map.
  SampleNode* node = tree_.root.child(lastRank_, s.Name, "", true, tree_.seq);
  node->ownRecord = true;
  warnOnce(node, fmt::format("segment {} stands outside any transaction set: kept as an unnamed "
                             "segment item",
                             base::quoted(s.Name)));
  seen(node, s);
  return {};
}

base::Error SampleReader::envelope(const parser::Segment& s, int rank) {
  transaction_ = nullptr;  // a transaction set without SE ends here
  walk_.reset();
  lastRank_ = rank;
  if (rank == 3) return startTransaction(s);
  if (s.Name == "GS") {
    gs08_ = s.GetDefault(8, "");
    if (tree_.release.empty()) tree_.release = gs08_.substr(0, 6);
  }
  SampleNode* node = tree_.root.child(rank, s.Name, "", false, tree_.seq);
  node->ownRecord = true;
  // This relies on envelopeSegment having an entry for each ranked tag except ST, which has
  // returned above; a tag added to envelopeRank needs an entry there too.
  node->title = internal::envelopeSegment(s.Name)->title;
  seen(node, s);
  return {};
}

// Called at each ST rather than at GS, so a group without transaction sets needs no standards
// database.
base::Result<ReleaseData*> SampleReader::release(const std::string& gs08) {
  // The release's database as the validator picks it: by the major version
  // in GS08 (004010, 004030 and 004010X098A1 all read x12_4010.jdb).
  if (gs08.size() < 6 || gs08[2] < '4' || gs08[2] > '7') {
    return base::fail(fmt::format("mapping: GS08 {} names no release with a standards database",
                                  base::quoted(gs08)));
  }
  std::string code = fmt::format("{}010", gs08[2]);
  if (auto it = releases_.find(code); it != releases_.end()) return &it->second;
  auto standard = validstd::OpenStandard(standardsDir_, "x12", code);
  if (!standard) {
    return base::fail(fmt::format("mapping: no standards database for release {} (GS08 {}): {}",
                                  code, base::quoted(gs08), standard.error().text()));
  }
  // The entry is made only after the database has opened, so a failed release leaves nothing
  // half-built in the cache. The dictionary is built from r.standard in its final place, hence
  // after the move.
  ReleaseData& r = releases_[code];
  r.standard = std::move(*standard);
  r.dictionary = std::make_unique<internal::Dictionary>(r.standard);
  return &r;
}

base::Result<const internal::Structure*> SampleReader::structure(ReleaseData& r,
                                                                 const std::string& tsNum) {
  if (auto it = r.structures.find(tsNum); it != r.structures.end()) return it->second.get();
  auto defs = r.standard.FetchTransaction(tsNum);
  if (!defs) {
    if (defs.error().is(jsondb::KeyNotFound)) {
      return base::fail(
          fmt::format("mapping: transaction set {} is not in the standards database of release {}",
                      base::quoted(tsNum), r.standard.Release));
    }
    return base::fail(defs.error());
  }
  // startTransaction takes the first position's name as the title of its ST node, so a structure
  // with another first segment is refused.
  if (defs->segments.empty() || defs->segments.front().SegmID != "ST") {
    return base::fail(fmt::format(
        "mapping: transaction set {} of release {} does not begin with ST in the database",
        base::quoted(tsNum), r.standard.Release));
  }
  auto made = std::make_unique<internal::Structure>(std::move(defs->segments));
  return r.structures.emplace(tsNum, std::move(made)).first->second.get();
}

base::Error SampleReader::startTransaction(const parser::Segment& s) {
  std::string tsNum = s.GetDefault(1, "");
  auto r = release(gs08_);
  if (!r) return r.error();
  auto st = structure(**r, tsNum);
  if (!st) return st.error();
  auto def = (*r)->dictionary->Segment("ST");
  if (!def) return def.error();
  // The set number serves as the node's qualifier, so a second 850 in the sample reuses the first
  // one's node and an 855 gets its own.
  SampleNode* node = tree_.root.child(3, "ST", tsNum, false, tree_.seq);
  // An empty release marks a node just made, so the set is described once and listed once in
  // tsNums.
  if (node->release.empty()) {
    node->release = (*r)->standard.Release;
    node->tsNum = tsNum;
    node->title = (*st)->positions.front().Name;
    node->def = *def;
    node->qualifierElem = 1;
    auto descr = (*r)->standard.FetchTransaction(tsNum);
    if (descr) node->qualifierTitle = descr->transaction.Descr;
    node->ownRecord = true;
    tree_.tsNums.push_back(tsNum);
  } else if (node->release != (*r)->standard.Release) {
    // One node holds a single definition and release, so an 850 found under both 004010 and 005010
    // cannot be merged.
    return base::Error(fmt::format(
        "mapping: transaction set {} appears under releases {} and {}: make one map per release",
        base::quoted(tsNum), node->release, (*r)->standard.Release));
  }
  releaseData_ = *r;
  structure_ = *st;
  transaction_ = node;
  // Each ST starts a fresh walk at the set's node, while seq and iterations belong to the tree and
  // carry on across sets.
  walk_ = std::make_unique<internal::TransactionWalk>(**st, node, tree_.seq, tree_.iterations);
  seen(node, s);
  return {};
}

std::string SampleReader::qualifierOf(std::string_view tag, const parser::Segment& s) {
  auto def = releaseData_->dictionary->Segment(tag);
  if (!def) {
    pending_ = def.error();
    return {};
  }
  int elem = qualifierElement(tag, **def);
  if (elem == 0) return {};
  std::string_view value = simpleValueAt(s, elem);
  if (value.empty()) return {};
  auto meaning = releaseData_->dictionary->meaning((**def)[elem - 1].ElemID, value);
  if (!meaning) {
    pending_ = meaning.error();
    return {};
  }
  // Only a value the dictionary knows as a code of the element becomes a qualifier. Other text
  // gives an empty one, so it does not tell segments apart.
  return *meaning ? std::string(value) : std::string();
}

base::Error SampleReader::bodySegment(const parser::Segment& s) {
  SampleNode* node =
      walk_->place(s, [&](int p) { return qualifierOf(structure_->positions[p].SegmID, s); });
  // Checked before the node is used, because after a failed lookup the walk went on with an empty
  // qualifier.
  if (pending_) return pending_;
  if (!node) {
    node = walk_->placeUnknown(s);
    warnOnce(node, fmt::format("segment {} is not in transaction set {} of release {} where the "
                               "sample has it: kept as an unnamed segment item",
                               base::quoted(s.Name), transaction_->tsNum, transaction_->release));
  } else if (!node->def) {
    // Definition, title and qualifier meaning are looked up for the node's first segment only;
    // later ones find def set.
    auto def = releaseData_->dictionary->Segment(s.Name);
    if (!def) return def.error();
    node->def = *def;
    node->title = structure_->positions[node->position].Name;
    node->qualifierElem = qualifierElement(s.Name, **def);
    if (!node->qualifier.empty()) {
      auto meaning = releaseData_->dictionary->meaning((**def)[node->qualifierElem - 1].ElemID,
                                                       node->qualifier);
      if (!meaning) return meaning.error();
      if (*meaning) node->qualifierTitle = **meaning;
    }
  }
  seen(node, s);
  // Only an SE that the walk could place ends the set. Segments after it are then envelope or
  // stray ones until the next ST.
  if (s.Name == "SE" && !node->unknown) {
    node->ownRecord = true;
    transaction_ = nullptr;
    walk_.reset();
  }
  return {};
}

void SampleReader::seen(SampleNode* node, const parser::Segment& s) {
  if (!node->record(s)) {
    warnOnce(node, fmt::format("segment {} has an element given both with and without "
                               "components: the values without components may shift",
                               base::quoted(node->tag)));
  }
  // Each pair of neighbouring segments is kept for giveRecords, which replays it against the
  // laid-out items. The first pair has a null predecessor.
  tree_.transitions.insert({previous_, node});
  previous_ = node;
}

void SampleReader::warnOnce(SampleNode* node, std::string text) {
  // One flag per node covers all kinds of warning, those of giveRecords included, so the first one
  // wins and a segment repeated a thousand times adds a single line.
  if (node->warned) return;
  node->warned = true;
  tree_.warnings.push_back(std::move(text));
}

}  // namespace

base::Result<SampleMap> fromSample(const base::Context& ctx, parser::Source& sample,
                                   const SampleOptions& options) {
  if (options.Direction != "input" && options.Direction != "output") {
    return base::fail(fmt::format("mapping: direction {} is neither input nor output",
                                  base::quoted(options.Direction)));
  }
  if (options.FlatFormat != "csv" && options.FlatFormat != "xml") {
    return base::fail(fmt::format("mapping: flat format {} is neither csv nor xml",
                                  base::quoted(options.FlatFormat)));
  }
  SampleReader reader(options);
  if (base::Error e = reader.read(ctx, sample)) return base::fail(e);
  // The tree belongs to the reader, which therefore has to live until layOutMap returns. layOutMap
  // alters the tree, so it is laid out once.
  return internal::layOutMap(reader.tree(), options);
}

}  // namespace mapping
