/*
 * Appends one CSV field to a line, quoting it only where a reader could otherwise misread it.
 */
#include "mapping/internal/csvwrite.h"

#include "base/utf8.h"

namespace mapping::internal {
namespace {

bool needsQuotes(std::string_view field, std::string_view sep) {
  if (field.empty()) return false;
  // A lone \. marks the end of data in PostgreSQL's COPY text, so it must not stand bare.
  if (field == "\\.") return true;
  if (field.find(sep) != std::string_view::npos) return true;
  if (field.find_first_of("\"\r\n") != std::string_view::npos) return true;
  char32_t first;
  return base::decodeUtf8(field, first) != 0 && base::isSpaceRune(first);
}

}  // namespace

void appendField(std::string& out, std::string_view field, std::string_view sep) {
  if (!needsQuotes(field, sep)) {
    out += field;
    return;
  }
  out += '"';
  // Inner quotes are doubled: a"b becomes "a""b".
  for (char c : field) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

}  // namespace mapping::internal
