#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

// Replacing the text of strings that are reused record after record, as the
// readers of segments and fields do.
namespace parser {

/// Copies `n` bytes where n is small and varies from call to call: a few
/// overlapping fixed-size moves cost less than a library call that first
/// has to find out the size class.
[[gnu::always_inline]] inline void copyBytes(char* to, const char* from, size_t n) {
  if (n >= 8 && n <= 16) {
    uint64_t head, tail;
    std::memcpy(&head, from, 8);
    std::memcpy(&tail, from + n - 8, 8);
    std::memcpy(to, &head, 8);
    std::memcpy(to + n - 8, &tail, 8);
  } else if (n >= 4 && n < 8) {
    uint32_t head, tail;
    std::memcpy(&head, from, 4);
    std::memcpy(&tail, from + n - 4, 4);
    std::memcpy(to, &head, 4);
    std::memcpy(to + n - 4, &tail, 4);
  } else if (n > 0 && n < 4) {
    to[0] = from[0];
    to[n / 2] = from[n / 2];
    to[n - 1] = from[n - 1];
  } else if (n > 16) {
    std::memcpy(to, from, n);
  }
}

/// Storage a reused string may always keep; beyond it, at most four times
/// its text (see setText).
inline constexpr size_t kKeptCapacity = 1024;

/// Replaces the content of `s`. Readers reuse their strings segment after
/// segment, so the text is often no longer than the one it replaces: then
/// only the bytes move and the length is cut in place. A string that grew
/// for a long text gives the storage back when a much shorter one follows,
/// so reused strings hold at most four times their text (or kKeptCapacity)
/// and one long element does not stay in memory for the rest of the input.
[[gnu::always_inline]] inline void setText(std::string& s, std::string_view text) {
  size_t n = text.size();
  if (n > s.size()) {
    s.clear();
    s.append(text.data(), n);
    return;
  }
  if (s.capacity() > kKeptCapacity && n < s.capacity() / 4) {
    std::string(text).swap(s);
    return;
  }
  copyBytes(s.data(), text.data(), n);
  if (n < s.size()) s.erase(n);
}

/// Equality of two short texts, compared in place: a library call would cost
/// more than the comparison itself.
inline bool sameBytes(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

}  // namespace parser
