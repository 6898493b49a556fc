/*
 * A stream that grows in fixed-size blocks taken from an allocator, with reads and writes split at
 * block boundaries. fLength tracks the end of the highest byte written, and AsMemoryBlock flattens
 * all blocks into one allocation.
 */
#include "dng/dng_memory_stream.h"

#include <algorithm>
#include <cstring>

#include "dng/dng_exception.h"

// A block size of 0 means 64 KiB.
dng_memory_stream::dng_memory_stream(dng_memory_allocator& allocator, uint32 blockSize)
    : fAllocator(allocator), fBlockSize(blockSize ? blockSize : 64 * 1024) {}

dng_memory_stream::~dng_memory_stream() = default;

void dng_memory_stream::DoRead(void* data, uint32 count, uint64 offset) {
  auto* out = static_cast<uint8*>(data);
  while (count > 0) {
    const uint64 block = offset / fBlockSize;
    // For example, with 65536-byte blocks, offset 70000 is byte 4464 of block 1, and at most 61072
    // bytes come from that block.
    const uint32 inBlock = static_cast<uint32>(offset % fBlockSize);
    const uint32 n = std::min(count, fBlockSize - inBlock);
    std::memcpy(out, fBlocks[block]->Buffer_uint8() + inBlock, n);
    out += n;
    offset += n;
    count -= n;
  }
}

void dng_memory_stream::DoWrite(const void* data, uint32 count, uint64 offset) {
  const uint64 end = offset + count;
  // Rejects a range whose end wraps around 64 bits.
  if (end < offset) ThrowOverflow("Overflow writing memory stream");
  while (static_cast<uint64>(fBlocks.size()) * fBlockSize < end) fBlocks.emplace_back(fAllocator.Allocate(fBlockSize));
  // A write past the end leaves a gap of zeros, as a file would.
  for (uint64 at = fLength; at < offset;) {
    // The gap is zeroed block by block, because new blocks from the allocator are not cleared
    // here.
    const uint32 inBlock = static_cast<uint32>(at % fBlockSize);
    const uint64 n = std::min<uint64>(offset - at, fBlockSize - inBlock);
    std::memset(fBlocks[at / fBlockSize]->Buffer_uint8() + inBlock, 0, n);
    at += n;
  }
  const auto* in = static_cast<const uint8*>(data);
  while (count > 0) {
    const uint64 block = offset / fBlockSize;
    const uint32 inBlock = static_cast<uint32>(offset % fBlockSize);
    const uint32 n = std::min(count, fBlockSize - inBlock);
    std::memcpy(fBlocks[block]->Buffer_uint8() + inBlock, in, n);
    in += n;
    offset += n;
    count -= n;
  }
  // A write inside the existing data never shrinks the length.
  fLength = std::max(fLength, end);
}

void dng_memory_stream::CopyToMemory(void* dst) {
  // dst must have room for fLength bytes.
  if (fLength > 0) DoRead(dst, static_cast<uint32>(fLength), 0);
}

dng_memory_block* dng_memory_stream::AsMemoryBlock(dng_memory_allocator& allocator) {
  // A single block's size is a uint32, so a stream longer than 4 GiB cannot be flattened.
  if (fLength > 0xFFFFFFFFu) ThrowOverflow("Memory stream too large for one block");
  dng_memory_block* block = allocator.Allocate(static_cast<uint32>(fLength));
  CopyToMemory(block->Buffer());
  return block;
}
