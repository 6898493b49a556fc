/*
 * Images whose pixels live in one interleaved buffer. The buffer is either allocated here after an
 * overflow check or supplied by the caller.
 */
#include "dng/dng_simple_image.h"

#include "dng/dng_exception.h"

dng_simple_image::dng_simple_image(const dng_rect& bounds, uint32 planes, uint32 pixelType,
                                   dng_memory_allocator& allocator)
    : dng_image(bounds, planes, pixelType) {
  const uint64 rowSamples = static_cast<uint64>(bounds.W()) * planes;
  // For example, width 1000 with 3 planes and height 500 at 2 bytes per sample gives 3000 samples
  // per row and 3,000,000 bytes.
  const uint64 bytes = rowSamples * bounds.H() * PixelSize();
  if (bytes > 0xFFFFFFFFu || rowSamples > 0x7FFFFFFFu) ThrowOverflow("Overflow computing image size");
  fMemory.reset(allocator.Allocate(static_cast<uint32>(bytes)));
  fBuffer = dng_pixel_buffer(bounds, 0, planes, pixelType, static_cast<int32>(rowSamples), fMemory->Buffer());
}

dng_simple_image::dng_simple_image(const dng_rect& bounds, uint32 planes, uint32 pixelType, void* pixels, int32 rowStep)
    : dng_image(bounds, planes, pixelType), fBuffer(bounds, 0, planes, pixelType, rowStep, pixels) {}

dng_simple_image::~dng_simple_image() = default;
