#pragma once
// An image held in one block of memory, rows after rows, planes interleaved,
// its own or the caller's. The raw frame buffer of a worker is one of these
// (1 plane, ttShort); so is an RGB thumbnail (3 planes, ttByte).

#include <memory>

#include "dng/dng_image.h"
#include "dng/dng_memory.h"

class dng_simple_image : public dng_image {
 public:
  // Throws dng_error_memory when the block cannot be had, dng_error_overflow when
  // its size does not fit 32 bits.
  dng_simple_image(const dng_rect& bounds, uint32 planes, uint32 pixelType, dng_memory_allocator& allocator);
  // An image over pixels the caller owns (`rowStep` samples from row to row,
  // planes interleaved), which must outlive it: a decoded frame is written
  // where it lies instead of being copied into an image of its own.
  dng_simple_image(const dng_rect& bounds, uint32 planes, uint32 pixelType, void* pixels, int32 rowStep);
  ~dng_simple_image() override;

  // Direct access to the pixels (fRowStep samples per row).
  const dng_pixel_buffer& Buffer() const { return fBuffer; }
  dng_pixel_buffer& Buffer() { return fBuffer; }

 protected:
  const dng_pixel_buffer& PixelBuffer() const override { return fBuffer; }

 private:
  std::unique_ptr<dng_memory_block> fMemory;  // null over the caller's pixels
  dng_pixel_buffer fBuffer;
};
