#pragma once

#include <optional>
#include <string>
#include <utility>

#include "base/error.h"
#include "parser/source.h"
#include "parser/x12.h"

namespace x12split {

/// A second reader over the input that runs ahead to the next segment with
/// one tag, so a transaction set can be closed with the trailer that comes
/// later in the file. Queries must come in rising segment order; the reader
/// only moves forward, so a whole split reads the file once more.
class Lookahead {
 public:
  explicit Lookahead(std::string tag) : tag_(std::move(tag)), reader_(src_) {}

  /// Reads the file `input` reads, from its start.
  [[nodiscard]] base::Error open(const parser::FileSource& input) { return src_.openSame(input); }

  /// The Raw text of the first segment with the tag after segment `index`;
  /// null when the input ends first.
  [[nodiscard]] base::Result<const std::string*> after(int index);

  /// The position of the segment `after` found last.
  int foundAt() const { return foundAt_; }

  /// Reads the segment that follows; null at the end of input.
  [[nodiscard]] base::Result<const parser::SegmentView*> next();

 private:
  std::string tag_;
  parser::FileSource src_;
  parser::X12 reader_;
  int foundAt_ = 0;
  std::string raw_;
};

/// Finds the GE and IEA that close the group and interchange of each
/// transaction set. The IEA mostly follows the GE at once, so one reader
/// ahead serves both; a second one starts only for an interchange of
/// several groups.
class Trailers {
 public:
  /// Reads ahead in the file `input` reads; `input` must outlive this.
  [[nodiscard]] base::Error open(const parser::FileSource& input);

  /// GE and IEA after the set that ends at segment `seIndex`; null for a
  /// trailer that the input ends without.
  [[nodiscard]] base::Result<std::pair<const std::string*, const std::string*>> after(int seIndex);

 private:
  const parser::FileSource* input_ = nullptr;
  Lookahead ge_{"GE"};
  std::optional<Lookahead> iea_;
  int geAt_ = 0;
  int ieaAt_ = 0;
  std::string ieaRaw_;
};

}  // namespace x12split
