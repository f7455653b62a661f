#pragma once

// validstd: the validation metadata of the X12 standards: opening a
// standards database (this header: Standard, OpenStandard) and loading a
// transaction set's layout, segments, elements, code lists and syntax rules
// from it (metadata.h: Metadata; records.h; load.h). It makes no check:
// valid does.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "jsondb/jsondb.h"
#include "validstd/records.h"

namespace validstd {

/// Never raised by an operation; callers use it to report that no standards
/// database could be found.
extern const base::Error ErrNoStdDatabase;

/// A transaction set's header record and its positions sorted by `Offset`.
struct TransactionDefs {
  Transaction transaction;
  std::vector<Segment> segments;
};

/// The elements (or components) of a segment (or composite), sorted by
/// `Offset`, and its syntax rules in no particular order.
struct ElementDefs {
  std::vector<Element> elements;
  std::vector<SyntaxRule> rules;
};

struct Metadata;

/// One opened standards database and the release it was opened for.
struct Standard {
  std::unique_ptr<jsondb::Database> Db;
  std::string Release;

  /// Closes the database file.
  [[nodiscard]] base::Error Close();

  /// A fresh Metadata for one transaction set of the release; on an error
  /// `md` holds what was loaded before it.
  [[nodiscard]] base::Error FetchMetadata(const std::string& tsNum, Metadata& md);
  /// The "TR" record of the transaction set and its "SE" positions.
  [[nodiscard]] base::Result<TransactionDefs> FetchTransaction(std::string_view tsNum);
  /// The "EL" elements and "SY" rules of a segment.
  [[nodiscard]] base::Result<ElementDefs> FetchSegment(std::string_view segmID);
  /// The "SU" components and "SY" rules of a composite.
  [[nodiscard]] base::Result<ElementDefs> FetchComposite(std::string_view compositeID);
  /// The "DE" codes of a simple element, in no particular order.
  [[nodiscard]] base::Result<Definitions> FetchDefinitions(std::string_view elemID);
  /// Every transaction set of the release, sorted by `TsNum` in byte order.
  [[nodiscard]] base::Result<std::vector<Transaction>> FetchRelease();
};

/// Opens "<standard>_<release>.jdb" in `dir` read-only, e.g. x12_4010.jdb.
[[nodiscard]] base::Result<Standard> OpenStandard(const std::string& dir,
                                                  const std::string& standard,
                                                  const std::string& release);

/// The folder where the standards databases ship: the running program's folder.
[[nodiscard]] base::Result<std::string> defaultStandardsDir();

}  // namespace validstd
