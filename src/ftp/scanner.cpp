/*
 * Cuts a line into views of the caller's bytes, moving one cursor forward, so each call carries on
 * where the last one stopped.
 */
#include "ftp/scanner.h"

namespace ftp {

std::string_view Scanner::Next() {
  while (position_ < bytes_.size() && bytes_[position_] == ' ') ++position_;
  std::size_t start = position_;
  while (position_ < bytes_.size() && bytes_[position_] != ' ') ++position_;
  std::string_view field = bytes_.substr(start, position_ - start);
  if (position_ < bytes_.size()) ++position_;  // the blank that ended the field
  return field;
}

std::vector<std::string_view> Scanner::NextFields(std::size_t n) {
  std::vector<std::string_view> fields;
  fields.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    std::string_view f = Next();
    // Next gives an empty field only at the line's end.
    if (f.empty()) break;
    fields.push_back(f);
  }
  return fields;
}

}  // namespace ftp
