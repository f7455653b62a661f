#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "base/error.h"
#include "parser/data.h"
#include "parser/source.h"

namespace parser {

/// Yields one segment per XML element of a whole document, in document
/// order of the start tags: the element itself, then its children.
class FlatXML : public Iterator {
 public:
  /// Upper bound on the text of one element, as on one CSV record; text
  /// that no element takes is not held at all.
  static constexpr size_t kMaxText = size_t{16} * 1024 * 1024;
  /// Upper bound on one token (a comment, a tag with its attributes, a
  /// processing instruction), which is parsed whole.
  static constexpr size_t kMaxToken = size_t{16} * 1024 * 1024;

  explicit FlatXML(Source& in) : in_(in) {}

  /// The first call reads the whole document.
  [[nodiscard]] bool Scan() override;

  /// One element of the document.
  struct Tag {
    std::string name;
    std::string value;
    bool assigned = false;
    int level = 0;
    /// Positions in `tags` of the direct children, last child first.
    std::vector<size_t> kids;
  };

 private:
  [[nodiscard]] base::Error load();

  Source& in_;
  bool loaded_ = false;
  size_t next_ = 0;
  /// Every element, indexed by the position of its start tag.
  std::vector<Tag> tags_;
};

}  // namespace parser
