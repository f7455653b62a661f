#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "inputs.h"
#include "parser/source.h"
#include "valid/parallel.h"

namespace vemoedi {

/// Counts of texts in the order they were first seen.
class Tally {
 public:
  void add(std::string_view key, std::int64_t count = 1);
  /// Adds another tally's counts, its new texts after this one's.
  void merge(const Tally& other);
  const std::vector<std::pair<std::string, std::int64_t>>& entries() const { return entries_; }

 private:
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, size_t, Hash, std::equal_to<>> index_;
  std::vector<std::pair<std::string, std::int64_t>> entries_;
};

/// What `vemoedi info` tells about an X12 file, read by segment tags without
/// validating it.
struct FileSummary {
  std::uint64_t size = 0;
  char segmentTerminator = 0;
  char elementSeparator = 0;
  char subElementSeparator = 0;
  std::string lineEnd;
  std::int64_t segments = 0;
  std::int64_t interchanges = 0;
  std::int64_t groups = 0;
  std::int64_t transactionSets = 0;
  Tally interchangeVersions;  ///< ISA12
  Tally releases;             ///< GS08
  Tally groupKinds;           ///< GS01 and GS08
  Tally setKinds;             ///< ST01
};

/// Reads an X12 interchange file from `in` and sums it up; the reader's
/// error when the input is not X12 or ends in a broken segment.
[[nodiscard]] base::Result<FileSummary> summarize(const base::Context& ctx, parser::Source& in);

/// summarize over the file at `path`, with a progress line labelled `label`
/// for a large one. A file of two chunks or more is read in chunks on one
/// thread and counted on the threads `options` allows, with the same result.
[[nodiscard]] base::Result<FileSummary> summarizeFile(const base::Context& ctx,
                                                      const std::string& path,
                                                      const std::string& label,
                                                      const valid::ParallelOptions& options);

/// summarize over a stream (the standard input, a pipe), read as it comes.
[[nodiscard]] base::Result<FileSummary> summarizeStream(const base::Context& ctx,
                                                        const Input& input);

/// The summary as the lines `vemoedi info` prints for the file named `name`.
std::string describe(std::string_view name, const FileSummary& s);

}  // namespace vemoedi
