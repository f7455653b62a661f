/*
 * Escapes a string byte by byte for messages, a newline becoming \x0a.
 */
#include "cron/internal/quote.h"

#include <fmt/format.h>

namespace cron::internal {

std::string quoted(std::string_view s) {
  std::string out = "\"";
  // Unsigned, so bytes from 0x80 up pass through unchanged.
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7f) {
      out += fmt::format("\\x{:02x}", c);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

}  // namespace cron::internal
