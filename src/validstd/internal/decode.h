#pragma once

#include <string_view>

#include "validstd/records.h"

namespace validstd::internal {

// decodeRecord without its fast path for flat records: the full JSON parser
// alone, for tests that check both paths give the same records.
[[nodiscard]] bool decodeRecordFull(std::string_view text, Transaction& r);
[[nodiscard]] bool decodeRecordFull(std::string_view text, Segment& r);
[[nodiscard]] bool decodeRecordFull(std::string_view text, Element& r);
[[nodiscard]] bool decodeRecordFull(std::string_view text, Definition& r);
[[nodiscard]] bool decodeRecordFull(std::string_view text, SyntaxRule& r);

}  // namespace validstd::internal
