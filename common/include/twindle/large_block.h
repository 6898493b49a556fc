#pragma once
// Blocks of many megabytes (raw frames, DNG images) in 2 MiB pages where the
// system grants them. Transparent huge pages are often given only to memory
// that asks for them; a fresh block then costs one page fault per 2 MiB on its
// first touch instead of one per 4 KiB, which for a frame of 90 MB is the
// difference between a few milliseconds and a few hundred. Where the system
// refuses, the block simply keeps ordinary pages.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace twindle {

constexpr size_t kLargePageBytes = size_t(2) << 20;

// A block of at least `bytes` bytes, content undefined, released with
// std::free; null when the memory cannot be had. Blocks smaller than one large
// page come from the ordinary heap.
inline void* allocateLargeBlock(size_t bytes) {
  if (bytes < kLargePageBytes) return std::malloc(bytes ? bytes : 1);
  if (bytes > SIZE_MAX - kLargePageBytes) return nullptr;
  const size_t rounded = (bytes + kLargePageBytes - 1) / kLargePageBytes * kLargePageBytes;
  void* block = std::aligned_alloc(kLargePageBytes, rounded);
  if (!block) return nullptr;
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  // Advice only: a kernel without transparent huge pages says no, and the
  // block works as it is.
  madvise(block, rounded, MADV_HUGEPAGE);
#endif
  return block;
}

}  // namespace twindle
