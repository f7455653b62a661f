#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace parser {

#if defined(__SSE2__)
/// Bit i of the result is set when byte i of the 16 in `v` is `a` or `b`.
inline uint32_t matchMask(__m128i v, char a, char b) {
  __m128i hits =
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(a)), _mm_cmpeq_epi8(v, _mm_set1_epi8(b)));
  return static_cast<uint32_t>(_mm_movemask_epi8(hits));
}

inline __m128i load16(const char* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

inline __m128i load8(const char* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return _mm_cvtsi64_si128(static_cast<long long>(v));
}
#endif

/// Bit i of the result is set when byte i of `p[0..n)` (n <= 32) is `a` or `b`.
/// Short pieces are read as two overlapping loads, never past their end.
inline uint32_t matchMask(const char* p, size_t n, char a, char b) {
#if defined(__SSE2__)
  if (n >= 16) {
    return matchMask(load16(p), a, b) | matchMask(load16(p + n - 16), a, b) << (n - 16);
  }
  if (n >= 8) {
    uint32_t lo = matchMask(load8(p), a, b) & 0xFF;
    return lo | (matchMask(load8(p + n - 8), a, b) & 0xFF) << (n - 8);
  }
#endif
  uint32_t mask = 0;
  for (size_t i = 0; i < n; ++i) mask |= static_cast<uint32_t>(p[i] == a || p[i] == b) << i;
  return mask;
}

/// Calls `onHit(i)` for every position i of `text` holding `a` or `b`, in
/// order, until it returns false. Whole blocks of bytes are compared at once
/// so that the cost goes with the number of hits more than with the length.
template <typename OnHit>
void forEachByteOf(std::string_view text, char a, char b, OnHit onHit) {
  const char* p = text.data();
  for (size_t base = 0; base < text.size(); base += 32) {
    size_t n = text.size() - base < 32 ? text.size() - base : 32;
    for (uint32_t mask = matchMask(p + base, n, a, b); mask != 0; mask &= mask - 1) {
      if (!onHit(base + static_cast<size_t>(__builtin_ctz(mask)))) return;
    }
  }
}

}  // namespace parser
