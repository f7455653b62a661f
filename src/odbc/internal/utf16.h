#pragma once

#include <string>
#include <string_view>

namespace odbc {

/// The UTF-16 form of the UTF-8 text `s`; bytes that are not UTF-8 become U+FFFD.
std::u16string toUtf16(std::string_view s);

/// The UTF-8 form of the UTF-16 units `units` up to the first zero unit; a
/// lone surrogate becomes U+FFFD.
std::string fromUtf16(std::u16string_view units);

}  // namespace odbc
