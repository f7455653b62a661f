#pragma once

#include <malloc.h>

#include <cstddef>

namespace testsupport {

/// Bytes the process has allocated and not freed, small and large blocks.
/// Zero throughout under sanitizers that replace the allocator.
inline size_t heapInUse() {
  struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

}  // namespace testsupport
