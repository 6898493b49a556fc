#pragma once
// Memory blocks handed out by the host's allocator. A failed allocation throws
// dng_exception(dng_error_memory), never returns null.

#include <cstddef>

#include "dng/dng_types.h"

class dng_memory_block {
 public:
  explicit dng_memory_block(uint32 logicalSize);
  ~dng_memory_block();
  dng_memory_block(const dng_memory_block&) = delete;
  dng_memory_block& operator=(const dng_memory_block&) = delete;

  uint32 LogicalSize() const { return fLogicalSize; }
  void* Buffer() { return fBuffer; }
  const void* Buffer() const { return fBuffer; }
  uint8* Buffer_uint8() { return static_cast<uint8*>(fBuffer); }
  const uint8* Buffer_uint8() const { return static_cast<const uint8*>(fBuffer); }
  uint16* Buffer_uint16() { return static_cast<uint16*>(fBuffer); }
  const uint16* Buffer_uint16() const { return static_cast<const uint16*>(fBuffer); }

  // A new block holding a copy of this one's bytes.
  dng_memory_block* Clone() const;

 private:
  void* fBuffer = nullptr;
  uint32 fLogicalSize = 0;
};

class dng_memory_allocator {
 public:
  virtual ~dng_memory_allocator() = default;
  // A block of `size` bytes (content undefined); throws on failure.
  virtual dng_memory_block* Allocate(uint32 size);
};

// The allocator used when a host is given none: plain heap memory.
dng_memory_allocator& gDefaultDNGMemoryAllocator();
