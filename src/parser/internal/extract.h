#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "parser/data.h"

namespace parser {

/// The label each element slot of a segment holds, as a key made of n and k.
using LabelKeys = std::vector<uint64_t>;

/// `extract` for a reader that alone writes `out`: `keys` follows the label
/// of every slot, so that a slot keeping its label costs no text comparison.
/// False, with `out` unspecified, when the text has more than `maxElems`
/// elements.
[[nodiscard]] bool extract(std::string_view text, char elemSep, char subSep, char escape,
                           bool header, size_t maxElems, std::vector<Element>& out,
                           LabelKeys& keys);

/// The text of element 0 as `extract` would cut it.
std::string_view firstElement(std::string_view text, char elemSep, char subSep, char escape);

}  // namespace parser
