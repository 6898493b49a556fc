#pragma once
// A growable in-memory stream: written in blocks of `blockSize` bytes taken from
// an allocator, read back from any position.

#include <memory>
#include <vector>

#include "dng/dng_memory.h"
#include "dng/dng_stream.h"

class dng_memory_stream : public dng_stream {
 public:
  explicit dng_memory_stream(dng_memory_allocator& allocator, uint32 blockSize = 64 * 1024);
  ~dng_memory_stream() override;

  // Copies the whole content (Length() bytes) to `dst`.
  void CopyToMemory(void* dst);
  // A new block from the stream's allocator holding the whole content.
  dng_memory_block* AsMemoryBlock(dng_memory_allocator& allocator);

 protected:
  void DoRead(void* data, uint32 count, uint64 offset) override;
  void DoWrite(const void* data, uint32 count, uint64 offset) override;
  uint64 DoGetLength() override { return fLength; }

 private:
  dng_memory_allocator& fAllocator;
  uint32 fBlockSize;
  std::vector<std::unique_ptr<dng_memory_block>> fBlocks;
  uint64 fLength = 0;
};
