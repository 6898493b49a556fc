#pragma once
// The per-worker context of DNG work: where memory comes from and how many
// threads a write may use. One host per worker thread; not shared.

#include "dng/dng_memory.h"
#include "dng/dng_types.h"

class dng_negative;

class dng_host {
 public:
  // A null allocator means plain heap memory. There is no abort sniffer: a write
  // runs to the end or throws.
  explicit dng_host(dng_memory_allocator* allocator = nullptr);
  virtual ~dng_host() = default;
  dng_host(const dng_host&) = delete;
  dng_host& operator=(const dng_host&) = delete;

  dng_memory_allocator& Allocator() { return *fAllocator; }
  // A block of `size` bytes from the allocator; throws on failure.
  dng_memory_block* Allocate(uint32 size) { return fAllocator->Allocate(size); }

  // A new, empty negative; the caller owns it.
  virtual dng_negative* Make_dng_negative();

  // Threads a write may use to compress raw tiles; 0 (the default) means one per
  // logical processor.
  void SetThreadCount(uint32 count) { fThreadCount = count; }
  uint32 ThreadCount() const { return fThreadCount; }
  // ThreadCount() with 0 resolved to the number of logical processors (at least 1).
  uint32 EffectiveThreadCount() const;

 private:
  dng_memory_allocator* fAllocator;
  uint32 fThreadCount = 0;
};
