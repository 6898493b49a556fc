/*
 * Supplies the memory allocator, using the default one when none is given, and creates negatives.
 */
#include "dng/dng_host.h"

#include <thread>

#include "dng/dng_negative.h"

dng_host::dng_host(dng_memory_allocator* allocator)
    : fAllocator(allocator ? allocator : &gDefaultDNGMemoryAllocator()) {}

dng_negative* dng_host::Make_dng_negative() {
  return new dng_negative();
}

uint32 dng_host::EffectiveThreadCount() const {
  // A thread count of zero means automatic: the hardware core count, or 1 when that count is
  // unknown.
  if (fThreadCount != 0) return fThreadCount;
  const unsigned cores = std::thread::hardware_concurrency();
  return cores ? cores : 1;
}
