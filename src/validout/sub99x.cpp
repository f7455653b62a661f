// Parsing of the operator's acknowledgment substitution expressions.
#include <fmt/format.h>

#include <charconv>

#include "base/quote.h"
#include "valid/validation.h"
#include "validout/driver.h"

namespace valid {
namespace {

// Empty parts are kept: "a,,b" gives three parts and an empty text gives one empty part. The parts
// are views into `text`, which must outlive them.
std::vector<std::string_view> split(std::string_view text, char sep) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (size_t pos = text.find(sep); pos != std::string_view::npos; pos = text.find(sep, start)) {
    parts.push_back(text.substr(start, pos - start));
    start = pos + 1;
  }
  parts.push_back(text.substr(start));
  return parts;
}

// from_chars stops at the first character that isn't part of the number, so the end is checked as
// well: "06" gives 6, while "06x" is refused.
bool parseElement(std::string_view digits, int& out) {
  if (digits.empty()) return false;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
  return ec == std::errc() && end == digits.data() + digits.size();
}

}  // namespace

// For "ISA06=ME" the ID length is 3, the element 6 and the value "ME". Items are appended as they
// are parsed, so those ahead of a wrong one remain in v.Sub99x when an error is returned.
base::Error SetSub99x(Validation& v, int transaction, const std::string& expression) {
  if (expression.empty()) return {};
  auto items = split(expression, ',');
  for (size_t i = 0; i < items.size(); ++i) {
    auto parts = split(items[i], '=');
    // The index in the message counts from 1: in "ISA06=ME,GS02" the second item has no "=" and is
    // reported as index 2.
    if (parts.size() != 2) return base::Error(fmt::format("wrong expression at index {}", i + 1));
    std::string_view left = parts[0];
    size_t idLen = left.rfind("ISA", 0) == 0                                ? 3
                   : (left.rfind("GS", 0) == 0 || left.rfind("ST", 0) == 0) ? 2
                                                                            : 0;
    if (idLen == 0) return base::Error(fmt::format("wrong segment {}", base::quoted(left)));
    int element = 0;
    if (!parseElement(left.substr(idLen), element))
      return base::Error(fmt::format("wrong element index in {}", base::quoted(left)));
    v.Sub99x.push_back(
        {transaction, std::string(left.substr(0, idLen)), element, std::string(parts[1])});
  }
  return {};
}

}  // namespace valid
