#include "dng/dng_memory.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "dng/dng_exception.h"
#include "twindle/large_block.h"

dng_memory_block::dng_memory_block(uint32 logicalSize) : fLogicalSize(logicalSize) {
  // At least one byte, so that an empty block still has a distinct address.
  // Raw images take tens of megabytes: large pages make their first touch cheap.
  fBuffer = twindle::allocateLargeBlock(logicalSize ? logicalSize : 1);
  if (!fBuffer) ThrowMemoryFull();
}

dng_memory_block::~dng_memory_block() {
  std::free(fBuffer);
}

dng_memory_block* dng_memory_block::Clone() const {
  auto* copy = new dng_memory_block(fLogicalSize);
  std::memcpy(copy->fBuffer, fBuffer, fLogicalSize);
  return copy;
}

dng_memory_block* dng_memory_allocator::Allocate(uint32 size) {
  try {
    return new dng_memory_block(size);
  } catch (const std::bad_alloc&) {
    ThrowMemoryFull();
  }
}

dng_memory_allocator& gDefaultDNGMemoryAllocator() {
  static dng_memory_allocator allocator;
  return allocator;
}
