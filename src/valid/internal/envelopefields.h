#pragma once

// What the envelope segments say about the segments inside them, read the
// same way by the runner's envelope checks and by the chunk reader that
// follows the envelope ahead of them.

#include <string>
#include <string_view>

namespace valid {

/// The standards release a GS08 names by its third character ("4010",
/// "5010", "6010" or "7010"), or empty when it names none. `gs08` has at
/// least six characters.
std::string releaseCodeOf(std::string_view gs08);

/// The repetition separator of an interchange: ISA11 from version 00402 on
/// (before it ISA11 is a standards identifier such as "U"), when it is one
/// character that is neither a letter, a digit, a blank nor the
/// sub-element separator (ISA16); 0 for none.
char repetitionSeparatorOf(std::string_view isa11, std::string_view isa12, std::string_view isa16);

/// ST01 as a transaction set number: the whole text a decimal number, else
/// false (and `number` 0).
bool transactionNumberOf(std::string_view st01, int& number);

}  // namespace valid
