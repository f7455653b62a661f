/*
 * Makes the names and constants that the map writer gives its items. Item names are for display
 * and may repeat; flat names are reduced to ASCII letters and digits and then made unique through
 * UniqueNames. Constants take one of two forms, an anchored pattern for matching input or the
 * plain text for writing output.
 */
#include "mapping/internal/naming.h"

#include <fmt/format.h>
#include <re2/re2.h>

namespace mapping::internal {
namespace {

bool isAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

std::string segmentItemName(std::string_view tag, std::string_view title) {
  if (title.empty()) return std::string(tag);
  return fmt::format("{} {}", tag, title);
}

std::string elementItemName(std::string_view tag, int position, int component,
                            std::string_view title) {
  std::string name = fmt::format("{}{:02}", tag, position);
  if (component > 0) name += fmt::format("-{:02}", component);
  if (!title.empty()) name += fmt::format(" {}", title);
  return name;
}

std::string tagConstant(std::string_view tag, bool ediOutput) {
  return ediOutput ? std::string(tag) : qualifierConstant(tag, false);
}

std::string qualifierConstant(std::string_view code, bool ediOutput) {
  if (ediOutput) return std::string(code);
  // Quoting keeps a code such as "A.B" literal; unquoted, its dot would match any character. The
  // anchors stop "8" from matching "85".
  return "^" + RE2::QuoteMeta(re2::StringPiece(code.data(), code.size())) + "$";
}

std::string fieldName(std::string_view title) {
  std::string name;
  bool wordStart = true;
  for (char c : title) {
    if (!isAlnum(c)) {
      wordStart = true;
      continue;
    }
    name += wordStart ? upper(c) : c;
    wordStart = false;
  }
  // An XML tag cannot begin with a digit, so "835 code" becomes "E835Code".
  if (!name.empty() && name[0] >= '0' && name[0] <= '9') name.insert(0, "E");
  return name;
}

std::string UniqueNames::take(const std::string& wanted) {
  std::string name = wanted;
  // Suffixed names are checked too: with "Date" and "Date_2" taken, another "Date" becomes
  // "Date_3".
  for (int n = 2; taken_.count(name); ++n) name = fmt::format("{}_{}", wanted, n);
  taken_.insert(name);
  return name;
}

}  // namespace mapping::internal
