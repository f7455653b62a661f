#pragma once

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "mapping/fromsample.h"
#include "mapping/internal/sampletree.h"

namespace mapping::internal {

/// What reading a sample gathered: the node tree under the interchange,
/// the pairs of nodes whose segments followed each other, and the
/// sample's separators, release and transaction sets.
struct SampleTree {
  SampleNode root;
  uint64_t seq = 0;
  uint64_t iterations = 0;
  std::set<std::pair<SampleNode*, SampleNode*>> transitions;
  std::vector<std::string> warnings;
  std::vector<std::string> tsNums;
  /// GS08 of the first group, cut to the release (004010).
  std::string release;
  char segmentTerminator = '~';
  char elementSeparator = '*';
  char componentSeparator = ':';
  std::string lineEnd;
};

/// Lays the tree out as a map: nodes in standard order, loop starts where
/// records begin, items named and mapped. Segments that the EDI matcher
/// would not find where the sample has them get records of their own.
[[nodiscard]] base::Result<SampleMap> layOutMap(SampleTree& tree, const SampleOptions& options);

}  // namespace mapping::internal
