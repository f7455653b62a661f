#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

/// The X12 standards records kept in a standards database, one table per
/// record kind, and the metadata of one transaction set built from them.
namespace validstd {

/// One transaction set of a release ("TR" table).
struct Transaction {
  std::string TsRelease;
  std::string TsNum;
  std::string Descr;
};

/// One position of a segment within a transaction set ("SE" table).
struct Segment {
  std::string TsRelease;
  std::string TsNum;
  std::string SegmID;
  int Offset = 0;
  std::string Name;
  std::string Req;
  std::string MaxLoop;
  int LoopID = 0;
  int Level = 0;
  std::string LoopRpt;
  int LoopStart = 0;
  std::string Notes;
};

/// One element of a segment ("EL" table) or one component of a composite ("SU" table).
struct Element {
  std::string TsRelease;
  std::string ParentID;
  std::string ElemID;
  bool Subelements = false;
  int Offset = 0;
  std::string Name;
  std::string Req;
  std::string Typ;
  int MinSize = 0;
  int MaxSize = 0;
  std::string Notes;

  /// The element's title, as reports show it.
  const std::string& ElemName() const { return Name; }
};

/// One allowed code of a simple element ("DE" table).
struct Definition {
  std::string TsRelease;
  int UID = 0;
  std::string ElemID;
  std::string Code;
  std::string Descr;
};

/// The allowed codes of one element.
using Definitions = std::vector<Definition>;

/// The `Code` of each definition, in list order.
std::vector<std::string> Codes(const Definitions& defs);

/// A syntax rule between the elements of a segment or composite ("SY" table);
/// the first flag set gives its kind.
struct SyntaxRule {
  std::string TsRelease;
  std::string SegmElemID;
  int Pos1 = 0;
  int Pos2 = 0;
  int Pos3 = 0;
  int Pos4 = 0;
  int Pos5 = 0;
  int Pos6 = 0;
  bool Either = false;
  bool RequireAll = false;
  bool RequireOne = false;
  bool OnlyOne = false;
  bool AtLeastOne = false;
};

// Decoding reads one stored JSON object into a record: member names match
// field names without regard to letter case, other members are ignored, and
// fields of missing or mistyped members stay empty. False when the text is
// not a JSON object.
[[nodiscard]] bool decodeRecord(std::string_view text, Transaction& r);
[[nodiscard]] bool decodeRecord(std::string_view text, Segment& r);
[[nodiscard]] bool decodeRecord(std::string_view text, Element& r);
[[nodiscard]] bool decodeRecord(std::string_view text, Definition& r);
[[nodiscard]] bool decodeRecord(std::string_view text, SyntaxRule& r);

// Encoding writes every field under its own name, as the database builder stores it.
void to_json(nlohmann::json& j, const Transaction& r);
void to_json(nlohmann::json& j, const Segment& r);
void to_json(nlohmann::json& j, const Element& r);
void to_json(nlohmann::json& j, const Definition& r);
void to_json(nlohmann::json& j, const SyntaxRule& r);

}  // namespace validstd
